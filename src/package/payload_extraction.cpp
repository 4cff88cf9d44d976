#include "package/payload_extraction.h"

#include <windows.h>

#include <set>
#include <vector>

#include "core/decimal_text.h"
#include "core/failure.h"
#include "core/text_conversion.h"
#include "fs/filesystem_errors.h"
#include "fs/path_rules.h"
#include "package/package_format.h"
#include "package/sha256.h"
#include "package/windows_decompressor.h"
#include "win/unique_handle.h"

namespace kavoru {
namespace {

constexpr int kPackageResourceId = 101;

void CheckPackageDigest(std::span<const uint8_t> package, std::string_view expectedDigest) {
    // No header byte is looked at before the whole package is known to be the one we were
    // built with.
    if (package.data() == nullptr || Sha256Hex(package.data(), static_cast<uint32_t>(package.size())) != expectedDigest) {
        Fail("Embedded package SHA256 mismatch");
    }
}

// Upper-cased the way the platform compares file names, for the duplicate register.
std::wstring UpperCased(std::wstring text) {
    if (!text.empty()) ::CharUpperBuffW(text.data(), static_cast<DWORD>(text.size()));
    return text;
}

std::wstring DestinationPath(const std::wstring& stagingPath, std::wstring entryPath) {
    for (wchar_t& c : entryPath) {
        if (c == L'/') c = L'\\';
    }
    return stagingPath + L"\\content\\" + entryPath;
}

void WritePayloadFile(const std::wstring& destination, const std::vector<uint8_t>& bytes) {
    const std::wstring extended = ToExtendedLengthPath(destination);
    CreateDirectories(extended.substr(0, extended.find_last_of(L'\\')));
    win::UniqueHandle file(
        ::CreateFileW(extended.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) RaiseWindowsError("Create extracted payload file");
    if (!bytes.empty()) {
        DWORD written = 0;
        if (!::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
            written != bytes.size()) {
            RaiseWindowsError("Write extracted payload file");
        }
    }
    if (!::FlushFileBuffers(file.get())) RaiseWindowsError("Flush extracted payload file");
}

void ExtractEntries(package::PackageRecordReader& reader, const package::PackageHeader& header,
                    WindowsDecompressor& decompressor, const std::wstring& stagingPath) {
    std::set<std::wstring> seenPaths;
    for (uint32_t index = 0; index < header.entryCount; ++index) {
        const package::EntryHead head = reader.ReadEntryHead();
        package::CheckEntryPathBytes(head.path);
        const std::wstring path = Utf8ToWide(head.path);
        if (!seenPaths.insert(UpperCased(path)).second) Fail("Duplicate embedded file path");
        package::CheckEntryPathComponents(std::wstring_view(path));
        const std::span<const uint8_t> stored = reader.ReadStoredData(head);

        std::vector<uint8_t> bytes(static_cast<size_t>(head.fileSize), 0);
        if (head.fileSize != 0) {
            if (!decompressor.Decompress(stored, bytes)) Fail("Windows payload decompression failed");
        } else if (head.storedSize != 0) {
            Fail("Invalid empty embedded file");
        }
        if (Sha256Hex(bytes.data(), static_cast<uint32_t>(bytes.size())) != DigestText(head.digest.data(), head.digest.size())) {
            Fail("Extracted file SHA256 mismatch");
        }
        WritePayloadFile(DestinationPath(stagingPath, path), bytes);
    }
    reader.Finish();
}

}  // namespace

std::span<const uint8_t> EmbeddedPackageBytes() {
    HRSRC resource = ::FindResourceW(nullptr, MAKEINTRESOURCEW(kPackageResourceId), MAKEINTRESOURCEW(10));
    if (resource == nullptr) RaiseWindowsError("Find native package resource");
    const DWORD size = ::SizeofResource(nullptr, resource);
    HGLOBAL loaded = ::LoadResource(nullptr, resource);
    const void* data = loaded != nullptr ? ::LockResource(loaded) : nullptr;
    return {static_cast<const uint8_t*>(data), data != nullptr ? size : 0};
}

StagingDirectory ExtractEmbeddedPackage(const std::wstring& parent, const LogSink& sink) {
    return ExtractPackage(EmbeddedPackageBytes(), BuildTimePackageDigest(), parent, sink, IsProcessElevated());
}

StagingDirectory ExtractPackage(std::span<const uint8_t> package, std::string_view expectedDigest,
                                const std::wstring& parent, const LogSink& sink, bool elevated) {
    CheckPackageDigest(package, expectedDigest);
    package::PackageRecordReader reader(package);
    const package::PackageHeader header = reader.ReadHeader();

    StagingDirectory staging = CreateLockedStagingDirectory(parent, elevated);
    sink("STAGING=" + WideToUtf8(staging.path) + "\n");
    {
        // The decompressor and its library are released before any failure travels on.
        WindowsDecompressor decompressor(header.version == package::kXpressHuffmanVersion ? kCompressXpressHuffman
                                                                                          : kCompressLzms);
        CheckStagingAtItsPath(staging);
        ExtractEntries(reader, header, decompressor, staging.path);
    }
    CheckStagingAtItsPath(staging);
    ProtectExtractedTree(staging.path, elevated);
    sink("KAVORU_NATIVE_EXTRACTION_OK files=" + DecimalText(header.entryCount) + "\n");
    return staging;
}

}  // namespace kavoru
