#include "fs/directory_walk.h"

#include <utility>
#include <vector>

#include "fs/filesystem_errors.h"

namespace kavoru {
namespace {

// Owns a search handle of FindFirstFileExW, which FindClose releases (not CloseHandle).
class UniqueFindHandle {
public:
    explicit UniqueFindHandle(HANDLE handle) : handle_(handle) {}
    UniqueFindHandle(UniqueFindHandle&& other) noexcept : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)) {}
    UniqueFindHandle& operator=(UniqueFindHandle&&) = delete;
    UniqueFindHandle(const UniqueFindHandle&) = delete;
    UniqueFindHandle& operator=(const UniqueFindHandle&) = delete;
    ~UniqueFindHandle() {
        if (valid()) ::FindClose(handle_);
    }
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

bool IsDotEntry(const wchar_t* name) {
    return name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
}

std::wstring WithoutTrailingSeparators(std::wstring path) {
    // "\\?\C:\" keeps its root separator.
    while (path.size() > 7 && path.back() == L'\\') path.pop_back();
    return path;
}

// Lists one folder, visiting each entry and queueing the folders to enter later. Returns the
// error that stopped the listing, or ERROR_SUCCESS.
DWORD ListFolder(const std::wstring& folder, const std::function<void(const DirectoryEntry&)>& visit,
                 std::vector<std::wstring>& pending) {
    const std::wstring prefix = folder.back() == L'\\' ? folder : folder + L'\\';
    WIN32_FIND_DATAW data{};
    UniqueFindHandle search(::FindFirstFileExW((prefix + L'*').c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                               nullptr, FIND_FIRST_EX_LARGE_FETCH));
    if (!search.valid()) {
        const DWORD error = ::GetLastError();
        // A folder without even "." and ".." (a drive root on some file systems) lists as
        // "file not found"; that is an empty folder, not a failure.
        if (error == ERROR_FILE_NOT_FOUND) {
            const DWORD attributes = ::GetFileAttributesW(folder.c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return ERROR_SUCCESS;
        }
        return error;
    }
    // Entered in listing order: the last queued folder is entered first, so queue in reverse.
    std::vector<std::wstring> subfolders;
    do {
        if (IsDotEntry(data.cFileName)) continue;
        DirectoryEntry entry{prefix + data.cFileName, data.dwFileAttributes};
        visit(entry);
        if ((entry.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && (entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
            subfolders.push_back(std::move(entry.path));
        }
    } while (::FindNextFileW(search.get(), &data));
    const DWORD error = ::GetLastError();
    if (error != ERROR_NO_MORE_FILES) return error;
    pending.insert(pending.end(), std::make_move_iterator(subfolders.rbegin()), std::make_move_iterator(subfolders.rend()));
    return ERROR_SUCCESS;
}

}  // namespace

void WalkDirectoryTree(const std::wstring& extendedRoot, const std::function<void(const DirectoryEntry&)>& visit) {
    const std::wstring root = WithoutTrailingSeparators(extendedRoot);
    // An explicit list of folders still to enter instead of recursion: the depth of the tree
    // never touches the stack.
    std::vector<std::wstring> pending;
    if (const DWORD error = ListFolder(root, visit, pending); error != ERROR_SUCCESS) {
        ThrowFilesystemError("recursive_directory_iterator::recursive_directory_iterator", error, extendedRoot);
    }
    while (!pending.empty()) {
        const std::wstring folder = std::move(pending.back());
        pending.pop_back();
        if (const DWORD error = ListFolder(folder, visit, pending); error != ERROR_SUCCESS) {
            ThrowFilesystemError("recursive_directory_iterator::operator++", error, extendedRoot);
        }
    }
}

}  // namespace kavoru
