#pragma once
// Status queries on extended-length paths: what is there, or nothing. Only "file not found"
// and "path not found" mean nothing is there; any other failure to read the attributes (access
// denied, a device error) is a failure, never taken for absence.
#include <windows.h>

#include <optional>
#include <string>

namespace kavoru {

// Whether a failed attribute read means the path does not exist.
bool IsMissingPathError(DWORD error);

// The attributes of what is at `extendedPath`, or nothing if it does not exist. Any other
// failure raises `status: <message>: "<path>"`.
std::optional<DWORD> ReadPathAttributes(const std::wstring& extendedPath);

}  // namespace kavoru
