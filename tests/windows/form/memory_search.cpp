#include "form/memory_search.h"

#include <windows.h>

#include <algorithm>
#include <random>

namespace kavoru::test {
namespace {

constexpr DWORD kReadable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                            PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
constexpr size_t kChunkBytes = 1 << 20;

// Appends the masked UTF-8 bytes of one BMP character.
void AppendMaskedUtf8(std::vector<std::uint8_t>& out, std::uint16_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<std::uint8_t>(c) ^ kSecretMask);
    } else if (c < 0x800) {
        out.push_back(static_cast<std::uint8_t>(0xC0 | (c >> 6)) ^ kSecretMask);
        out.push_back(static_cast<std::uint8_t>(0x80 | (c & 0x3F)) ^ kSecretMask);
    } else {
        out.push_back(static_cast<std::uint8_t>(0xE0 | (c >> 12)) ^ kSecretMask);
        out.push_back(static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F)) ^ kSecretMask);
        out.push_back(static_cast<std::uint8_t>(0x80 | (c & 0x3F)) ^ kSecretMask);
    }
}

bool MatchesAt(const std::uint8_t* data, const std::vector<std::uint8_t>& masked) {
    for (size_t index = 0; index < masked.size(); ++index) {
        if (data[index] != static_cast<std::uint8_t>(masked[index] ^ kSecretMask)) return false;
    }
    return true;
}

// The scan reads every region through this buffer, which it never scans and zeroes afterwards.
class ScanBuffer {
public:
    ScanBuffer() : data_(static_cast<std::uint8_t*>(::VirtualAlloc(nullptr, kChunkBytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE))) {}
    ~ScanBuffer() {
        if (data_ == nullptr) return;
        ::SecureZeroMemory(data_, kChunkBytes);
        ::VirtualFree(data_, 0, MEM_RELEASE);
    }
    ScanBuffer(const ScanBuffer&) = delete;
    ScanBuffer& operator=(const ScanBuffer&) = delete;
    std::uint8_t* data() const { return data_; }

private:
    std::uint8_t* data_;
};

void SearchRegion(std::uintptr_t base, size_t size, const std::vector<std::uint8_t>& masked, const ScanBuffer& buffer,
                  std::vector<std::uintptr_t>& hits) {
    const size_t overlap = masked.size() - 1;
    for (size_t offset = 0; offset < size;) {
        const size_t length = std::min(kChunkBytes, size - offset);
        SIZE_T read = 0;
        if (!::ReadProcessMemory(::GetCurrentProcess(), reinterpret_cast<const void*>(base + offset), buffer.data(),
                                 length, &read)) {
            read = 0;
        }
        for (size_t at = 0; at + masked.size() <= read; ++at) {
            if (MatchesAt(buffer.data() + at, masked)) hits.push_back(base + offset + at);
        }
        // Step back so that an occurrence across two chunks is still seen; a failed read skips
        // one page.
        if (read == 0) {
            offset += 4096;
        } else if (offset + length >= size || read <= overlap) {
            offset += length;
        } else {
            offset += read - overlap;
        }
    }
}

}  // namespace

MaskedSecret MaskedSecret::MakeRandomPassword(size_t characters) {
    static constexpr char kAscii[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
    std::random_device device;
    std::mt19937 generator(device() ^ ::GetTickCount() ^ (::GetCurrentProcessId() << 16));
    MaskedSecret secret;
    for (size_t index = 0; index < characters; ++index) {
        const std::uint32_t draw = generator();
        // One in four characters is a CJK ideograph, so UTF-8 and UTF-16 differ in shape.
        const std::uint16_t c = (draw & 3) == 0 ? static_cast<std::uint16_t>(0x4E00 + (draw >> 8) % 0x5000)
                                                 : static_cast<std::uint16_t>(kAscii[(draw >> 8) % (sizeof kAscii - 1)]);
        secret.maskedCharacters_.push_back(c ^ kCharacterMask);
        secret.utf16_.push_back(static_cast<std::uint8_t>(c & 0xFF) ^ kSecretMask);
        secret.utf16_.push_back(static_cast<std::uint8_t>(c >> 8) ^ kSecretMask);
        AppendMaskedUtf8(secret.utf8_, c);
        if (index >= characters / 2) {
            secret.utf16Tail_.push_back(secret.utf16_[secret.utf16_.size() - 2]);
            secret.utf16Tail_.push_back(secret.utf16_.back());
            AppendMaskedUtf8(secret.utf8Tail_, c);
        }
    }
    return secret;
}

void MaskedSecret::RevealInto(std::wstring& out) const {
    // Growing on the way would leave partial copies behind in released buffers.
    out.reserve(out.size() + maskedCharacters_.size() + 1);
    for (const std::uint16_t masked : maskedCharacters_) out.push_back(static_cast<wchar_t>(masked ^ kCharacterMask));
}

std::vector<std::uintptr_t> FindInProcessMemory(const std::vector<std::uint8_t>& masked) {
    std::vector<std::uintptr_t> hits;
    hits.reserve(256);
    ScanBuffer buffer;
    if (buffer.data() == nullptr || masked.empty()) return hits;
    SYSTEM_INFO system{};
    ::GetSystemInfo(&system);
    auto address = reinterpret_cast<std::uintptr_t>(system.lpMinimumApplicationAddress);
    const auto end = reinterpret_cast<std::uintptr_t>(system.lpMaximumApplicationAddress);
    MEMORY_BASIC_INFORMATION region{};
    while (address < end && ::VirtualQuery(reinterpret_cast<const void*>(address), &region, sizeof region) == sizeof region) {
        const auto base = reinterpret_cast<std::uintptr_t>(region.BaseAddress);
        const bool scan = region.State == MEM_COMMIT && (region.Protect & kReadable) != 0 &&
                          (region.Protect & (PAGE_GUARD | PAGE_NOACCESS)) == 0 &&
                          region.AllocationBase != static_cast<void*>(buffer.data());
        if (scan) SearchRegion(base, region.RegionSize, masked, buffer, hits);
        const std::uintptr_t next = base + region.RegionSize;
        if (next <= address) break;
        address = next;
    }
    return hits;
}

}  // namespace kavoru::test
