#include "fs/path_rules.h"

#include <windows.h>

#include <algorithm>

#include "core/failure.h"
#include "fs/path_status.h"

namespace kavoru {
namespace {

constexpr std::wstring_view kExtendedPrefix = L"\\\\?\\";
constexpr DWORD kFullPathCapacity = 32768;

// The path without its last component; trailing separators dropped first. The parent of a drive
// root ("C:\" or "C:") is the root itself, which ends the walk.
std::wstring ParentPath(const std::wstring& path) {
    size_t end = path.size();
    while (end > 3 && path[end - 1] == L'\\') --end;
    const size_t separator = path.find_last_of(L'\\', end - 1);
    if (separator == std::wstring::npos) return path;
    if (separator < 3) return path.substr(0, 3);  // "C:\"
    return path.substr(0, separator);
}

std::wstring_view WithoutTrailingSeparators(std::wstring_view path) {
    while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) path.remove_suffix(1);
    return path;
}

}  // namespace

std::wstring ToExtendedLengthPath(const std::wstring& path) {
    std::wstring copy = path;
    std::replace(copy.begin(), copy.end(), L'/', L'\\');
    if (copy.starts_with(kExtendedPrefix)) return copy;
    if (copy.size() < 3 || copy[1] != L':' || copy[2] != L'\\') Fail("Only absolute local file paths are supported");
    return std::wstring(kExtendedPrefix) + copy;
}

std::wstring JoinPath(const std::wstring& base, std::wstring_view relative) {
    std::wstring joined = base;
    const bool needsSeparator = !joined.empty() && joined.back() != L'\\' && joined.back() != L'/' &&
                                !(joined.size() == 2 && joined[1] == L':');
    if (needsSeparator) joined += L'\\';
    joined += relative;
    return joined;
}

std::wstring ResolveInstallerPath(const std::wstring& path) {
    if (path.size() < 4 || path[1] != L':' || path[2] != L'\\' || path.find(L':', 2) != std::wstring::npos) {
        Fail("Only ordinary absolute local Windows paths are supported");
    }
    std::wstring resolved(kFullPathCapacity, L'\0');
    const DWORD length = ::GetFullPathNameW(path.c_str(), kFullPathCapacity, resolved.data(), nullptr);
    if (length == 0 || length >= kFullPathCapacity) RaiseWindowsError("Resolve absolute path");
    resolved.resize(length);

    // Components that do not exist yet are passed over: only what is on disk can be a link.
    std::wstring current = resolved;
    for (;;) {
        const DWORD attributes = ::GetFileAttributesW(ToExtendedLengthPath(current).c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            // A component we may not read could be a link its owner hid from us: only a
            // component that is not there at all is passed over.
            const DWORD error = ::GetLastError();
            if (!IsMissingPathError(error)) RaiseWindowsErrorCode(error, "Read installer path attributes");
        } else if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            Fail("Reparse points are not allowed in installer paths");
        }
        std::wstring parent = ParentPath(current);
        if (parent == current) break;
        current = std::move(parent);
    }
    return resolved;
}

std::wstring ResolveFromCurrentDirectory(const std::wstring& path) {
    const bool relative = !path.empty() && path[0] != L'\\' && path[0] != L'/' && (path.size() < 2 || path[1] != L':');
    if (!relative) return ResolveInstallerPath(path);
    std::wstring current(kFullPathCapacity, L'\0');
    const DWORD length = ::GetCurrentDirectoryW(kFullPathCapacity, current.data());
    if (length == 0 || length >= kFullPathCapacity) RaiseWindowsError("Read current directory");
    current.resize(length);
    return ResolveInstallerPath(JoinPath(current, path));
}

std::vector<std::wstring> PathLevelsFromRoot(const std::wstring& resolved) {
    if (resolved.size() < 2 || resolved[1] != L':') Fail("Only absolute local file paths are supported");
    std::vector<std::wstring> levels{resolved.substr(0, 2) + L"\\"};
    std::wstring level = levels.front();
    for (size_t start = 2; start < resolved.size();) {
        const size_t end = std::min(resolved.find_first_of(L"\\/", start), resolved.size());
        if (end > start) {
            if (level.back() != L'\\') level += L'\\';
            level.append(resolved, start, end - start);
            levels.push_back(level);
        }
        start = end + 1;
    }
    return levels;
}

bool IsSameLocalPath(std::wstring_view left, std::wstring_view right) {
    left = WithoutTrailingSeparators(left);
    right = WithoutTrailingSeparators(right);
    return ::CompareStringOrdinal(left.data(), static_cast<int>(left.size()), right.data(),
                                  static_cast<int>(right.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace kavoru
