#include "file_tree.h"

#include <windows.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <stdexcept>

#include "core/failure.h"
#include "core/text_conversion.h"
#include "fs/path_rules.h"
#include "package/sha256.h"
#include "win/unique_handle.h"

namespace standin {
namespace {

using kavoru::ToExtendedLengthPath;
using kavoru::WideToUtf8;

[[noreturn]] void RaiseFor(const char* operation, const std::wstring& path) {
    const DWORD error = ::GetLastError();
    const std::string context = std::string(operation) + " " + WideToUtf8(path);
    throw std::runtime_error(kavoru::FormatWindowsError(context.c_str(), error));
}

DWORD Attributes(const std::wstring& path) { return ::GetFileAttributesW(ToExtendedLengthPath(path).c_str()); }

// FindFirstFile handles close with FindClose, not CloseHandle.
class FindHandle {
public:
    explicit FindHandle(HANDLE handle) : handle_(handle) {}
    FindHandle(const FindHandle&) = delete;
    FindHandle& operator=(const FindHandle&) = delete;
    ~FindHandle() {
        if (handle_ != INVALID_HANDLE_VALUE) ::FindClose(handle_);
    }
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

// Calls `visit` for every entry of `folder` but "." and "..", until it returns false; whether every
// entry was visited.
bool ForEachEntry(const std::wstring& folder, const std::function<bool(const WIN32_FIND_DATAW&)>& visit) {
    WIN32_FIND_DATAW entry{};
    FindHandle find(::FindFirstFileW((ToExtendedLengthPath(folder) + L"\\*").c_str(), &entry));
    if (find.get() == INVALID_HANDLE_VALUE) RaiseFor("List folder", folder);
    do {
        const std::wstring_view name = entry.cFileName;
        if (name != L"." && name != L".." && !visit(entry)) return false;
    } while (::FindNextFileW(find.get(), &entry));
    if (::GetLastError() != ERROR_NO_MORE_FILES) RaiseFor("List folder", folder);
    return true;
}

bool IsDirectoryEntry(const WIN32_FIND_DATAW& entry) { return (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }

void CollectEntries(const std::wstring& folder, const std::wstring& prefix, std::vector<std::wstring>* files,
                    std::vector<std::wstring>* folders) {
    ForEachEntry(folder, [&](const WIN32_FIND_DATAW& entry) {
        const std::wstring name = entry.cFileName;
        if (IsDirectoryEntry(entry)) {
            if (folders != nullptr) folders->push_back(prefix + name);
            CollectEntries(folder + L"\\" + name, prefix + name + L"/", files, folders);
        } else if (files != nullptr) {
            files->push_back(prefix + name);
        }
        return true;
    });
}

void SortByUtf8(std::vector<std::wstring>& paths) {
    std::sort(paths.begin(), paths.end(),
              [](const std::wstring& a, const std::wstring& b) { return WideToUtf8(a) < WideToUtf8(b); });
}

// Depth first, never entering a reparse point; nothing when the tree holds none.
std::optional<std::wstring> FindReparsePoint(const std::wstring& folder, const std::wstring& prefix) {
    std::optional<std::wstring> found;
    ForEachEntry(folder, [&](const WIN32_FIND_DATAW& entry) {
        const std::wstring name = entry.cFileName;
        if ((entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            found = prefix + name;
        } else if (IsDirectoryEntry(entry)) {
            found = FindReparsePoint(folder + L"\\" + name, prefix + name + L"/");
        }
        return !found;
    });
    return found;
}

std::wstring WithoutTrailingSeparators(std::wstring folder) {
    while (folder.size() > 3 && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
    return folder;
}

}  // namespace

std::optional<std::wstring> FirstReparsePointBelow(const std::wstring& root) {
    return FindReparsePoint(WithoutTrailingSeparators(root), L"");
}

std::optional<std::string> ReparsePointOnTheWay(const std::wstring& root, const std::string& relative) {
    for (size_t end = relative.find('/');; end = relative.find('/', end + 1)) {
        const std::string walked = relative.substr(0, end);
        const DWORD attributes = Attributes(JoinTreePath(root, kavoru::Utf8ToWide(walked)));
        if (attributes == INVALID_FILE_ATTRIBUTES) return std::nullopt;
        if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return walked;
        if (end == std::string::npos) return std::nullopt;
    }
}

std::wstring JoinTreePath(const std::wstring& folder, const std::wstring& relative) {
    std::wstring joined = ToExtendedLengthPath(folder);
    while (!joined.empty() && joined.back() == L'\\') joined.pop_back();
    joined += L'\\';
    for (wchar_t c : relative) joined.push_back(c == L'/' ? L'\\' : c);
    return joined;
}

bool IsFile(const std::wstring& path) {
    const DWORD attributes = Attributes(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool IsDirectory(const std::wstring& path) {
    const DWORD attributes = Attributes(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool HasEntries(const std::wstring& folder) {
    return !ForEachEntry(folder, [](const WIN32_FIND_DATAW&) { return false; });
}

std::vector<std::wstring> ListTreeFiles(const std::wstring& root) {
    std::vector<std::wstring> files;
    CollectEntries(WithoutTrailingSeparators(root), L"", &files, nullptr);
    SortByUtf8(files);
    return files;
}

std::vector<std::wstring> ListTreeFolders(const std::wstring& root) {
    std::vector<std::wstring> folders;
    CollectEntries(WithoutTrailingSeparators(root), L"", nullptr, &folders);
    SortByUtf8(folders);
    return folders;
}

void CreateFolderChain(const std::wstring& folder) {
    const std::wstring extended = ToExtendedLengthPath(folder);
    // Create each missing level from the drive root down; "\\?\C:\" is the first existing one.
    for (size_t separator = extended.find(L'\\', 7); ; separator = extended.find(L'\\', separator + 1)) {
        const std::wstring level = extended.substr(0, separator);
        if (!level.empty() && level.back() != L'\\' && !::CreateDirectoryW(level.c_str(), nullptr) &&
            ::GetLastError() != ERROR_ALREADY_EXISTS) {
            RaiseFor("Create folder", level);
        }
        if (separator == std::wstring::npos) break;
    }
}

std::string ReadWholeFile(const std::wstring& path) {
    kavoru::win::UniqueHandle file(::CreateFileW(ToExtendedLengthPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) RaiseFor("Open file", path);
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file.get(), &size)) RaiseFor("Read file size", path);
    if (size.QuadPart > 0x7FFFFFFF) throw std::runtime_error("File too large: " + WideToUtf8(path));
    std::string bytes(static_cast<size_t>(size.QuadPart), '\0');
    size_t done = 0;
    while (done < bytes.size()) {
        DWORD read = 0;
        if (!::ReadFile(file.get(), bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &read, nullptr)) {
            RaiseFor("Read file", path);
        }
        if (read == 0) throw std::runtime_error("File shrank while reading: " + WideToUtf8(path));
        done += read;
    }
    return bytes;
}

void WriteWholeFile(const std::wstring& path, std::string_view bytes) {
    kavoru::win::UniqueHandle file(::CreateFileW(ToExtendedLengthPath(path).c_str(), GENERIC_WRITE, 0, nullptr,
                                                 CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) RaiseFor("Create file", path);
    DWORD written = 0;
    if (!::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        written != bytes.size()) {
        RaiseFor("Write file", path);
    }
    if (!::FlushFileBuffers(file.get())) RaiseFor("Write file", path);
}

void CopyOneFile(const std::wstring& source, const std::wstring& destination) {
    if (!::CopyFileW(ToExtendedLengthPath(source).c_str(), ToExtendedLengthPath(destination).c_str(), FALSE)) {
        RaiseFor("Copy file to", destination);
    }
}

void DeleteOneFile(const std::wstring& path) {
    if (!::DeleteFileW(ToExtendedLengthPath(path).c_str())) RaiseFor("Delete file", path);
}

void MoveOneFile(const std::wstring& source, const std::wstring& destination) {
    if (!::MoveFileW(ToExtendedLengthPath(source).c_str(), ToExtendedLengthPath(destination).c_str())) {
        RaiseFor("Move file to", destination);
    }
}

void ReplaceOneFile(const std::wstring& source, const std::wstring& destination) {
    if (!::MoveFileExW(ToExtendedLengthPath(source).c_str(), ToExtendedLengthPath(destination).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        RaiseFor("Move file to", destination);
    }
}

unsigned long long FileSize(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(ToExtendedLengthPath(path).c_str(), GetFileExInfoStandard, &data)) {
        RaiseFor("Read file size", path);
    }
    return (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

void RemoveTree(const std::wstring& folder) {
    WIN32_FIND_DATAW entry{};
    {
        FindHandle find(::FindFirstFileW((ToExtendedLengthPath(folder) + L"\\*").c_str(), &entry));
        if (find.get() != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring name = entry.cFileName;
                if (name == L"." || name == L"..") continue;
                const std::wstring path = folder + L"\\" + name;
                if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
                    RemoveTree(path);
                } else {
                    DeleteOneFile(path);
                }
            } while (::FindNextFileW(find.get(), &entry));
        }
    }
    if (!::RemoveDirectoryW(ToExtendedLengthPath(folder).c_str())) RaiseFor("Remove folder", folder);
}

bool RemoveEmptyFolder(const std::wstring& folder) {
    return ::RemoveDirectoryW(ToExtendedLengthPath(folder).c_str()) != 0;
}

std::string FileDigest(const std::wstring& path) {
    const std::string bytes = ReadWholeFile(path);
    return kavoru::Sha256Hex(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

}  // namespace standin
