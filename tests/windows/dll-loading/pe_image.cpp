#include "pe_image.h"

#include <cstring>
#include <stdexcept>

namespace kavoru::test {
namespace {

constexpr uint16_t kPe32Plus = 0x20B;
constexpr int kImportEntry = 1;
constexpr int kLoadConfigEntry = 10;
constexpr int kDelayImportEntry = 13;
constexpr uint32_t kDependentLoadFlagsOffset = 0x4E;

class Image {
public:
    explicit Image(const std::string& bytes) : bytes_(bytes) {
        if (Read<uint16_t>(0) != 0x5A4D) throw std::runtime_error("no MZ header");
        const uint32_t pe = Read<uint32_t>(0x3C);
        if (Read<uint32_t>(pe) != 0x00004550) throw std::runtime_error("no PE signature");
        sectionCount_ = Read<uint16_t>(pe + 6);
        optional_ = pe + 24;
        if (Read<uint16_t>(optional_) != kPe32Plus) throw std::runtime_error("not PE32+");
        directoryCount_ = Read<uint32_t>(optional_ + 108);
        sections_ = optional_ + Read<uint16_t>(pe + 20);
    }

    template <typename T>
    T Read(uint64_t offset) const {
        if (offset + sizeof(T) > bytes_.size()) throw std::runtime_error("read past the end of the file");
        T value;
        std::memcpy(&value, bytes_.data() + offset, sizeof value);
        return value;
    }

    // {rva, size} of a data-directory entry; {0, 0} when absent.
    std::pair<uint32_t, uint32_t> Directory(int entry) const {
        if (static_cast<uint32_t>(entry) >= directoryCount_) return {0, 0};
        const uint64_t at = optional_ + 112 + 8 * entry;
        return {Read<uint32_t>(at), Read<uint32_t>(at + 4)};
    }

    uint64_t FileOffset(uint32_t rva) const {
        for (uint32_t i = 0; i < sectionCount_; ++i) {
            const uint64_t header = sections_ + 40ull * i;
            const uint32_t virtualSize = Read<uint32_t>(header + 8);
            const uint32_t virtualAddress = Read<uint32_t>(header + 12);
            const uint32_t rawSize = Read<uint32_t>(header + 16);
            const uint32_t rawPointer = Read<uint32_t>(header + 20);
            const uint32_t span = virtualSize > rawSize ? virtualSize : rawSize;
            if (rva >= virtualAddress && rva < virtualAddress + span) return rawPointer + (rva - virtualAddress);
        }
        throw std::runtime_error("address outside every section");
    }

    std::string String(uint32_t rva) const {
        std::string text;
        for (uint64_t at = FileOffset(rva);; ++at) {
            const char c = Read<char>(at);
            if (c == '\0') return text;
            text.push_back(c);
        }
    }

private:
    const std::string& bytes_;
    uint32_t sectionCount_ = 0;
    uint64_t optional_ = 0;
    uint32_t directoryCount_ = 0;
    uint64_t sections_ = 0;
};

// Both descriptor tables end with an all-zero entry; the name RVA sits at `nameField`.
std::vector<std::string> DllNames(const Image& image, int entry, uint32_t descriptorSize, uint32_t nameField) {
    std::vector<std::string> names;
    const auto [rva, size] = image.Directory(entry);
    if (rva == 0) return names;
    for (uint64_t at = image.FileOffset(rva);; at += descriptorSize) {
        const uint32_t name = image.Read<uint32_t>(at + nameField);
        if (name == 0) return names;
        names.push_back(image.String(name));
    }
}

}  // namespace

PeImports ReadPeImports(const std::string& bytes) {
    const Image image(bytes);
    PeImports imports;
    imports.loadTime = DllNames(image, kImportEntry, 20, 12);
    imports.delayed = DllNames(image, kDelayImportEntry, 32, 4);
    const auto [rva, size] = image.Directory(kLoadConfigEntry);
    if (rva != 0) {
        const uint64_t record = image.FileOffset(rva);
        const uint32_t recordSize = image.Read<uint32_t>(record);
        if (recordSize >= kDependentLoadFlagsOffset + 2 && size >= kDependentLoadFlagsOffset + 2) {
            imports.dependentLoadFlags = image.Read<uint16_t>(record + kDependentLoadFlagsOffset);
        }
    }
    return imports;
}

}  // namespace kavoru::test
