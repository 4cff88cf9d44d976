#include "fs/path_status.h"

#include "fs/filesystem_errors.h"

namespace kavoru {

bool IsMissingPathError(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

std::optional<DWORD> ReadPathAttributes(const std::wstring& extendedPath) {
    const DWORD attributes = ::GetFileAttributesW(extendedPath.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) return attributes;
    const DWORD error = ::GetLastError();
    if (IsMissingPathError(error)) return std::nullopt;
    ThrowFilesystemError("status", error, extendedPath);
}

}  // namespace kavoru
