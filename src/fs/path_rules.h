#pragma once
// Paths from outside are accepted in one plain form only, and every file-system call uses the
// extended-length form so the platform does no further name rewriting.
#include <string>
#include <string_view>
#include <vector>

namespace kavoru {

// "\\?\" + path with "/" turned into "\". Requires a drive-absolute path or an already
// extended one; otherwise "Only absolute local file paths are supported".
std::wstring ToExtendedLengthPath(const std::wstring& path);

// base + "\" + relative, without doubling a separator that base already ends with. A bare
// drive ("C:") is joined drive-relative, as the platform reads it.
std::wstring JoinPath(const std::wstring& base, std::wstring_view relative);

// Full path of an ordinary absolute local path ("X:\..."), refused if any existing component on
// the way from the drive root is a reparse point. A component whose attributes cannot be read
// for any reason but its absence is refused ("Read installer path attributes").
// Build every later path from the returned text: resolving trims a trailing dot or space and turns
// "/" into "\", so the text as given may name another object than the one checked.
std::wstring ResolveInstallerPath(const std::wstring& path);

// A path given on the command line: a relative one (no drive, no leading separator) is taken from
// the current directory, the package folder a deployment tool starts the setup in; then
// ResolveInstallerPath as for every other path.
std::wstring ResolveFromCurrentDirectory(const std::wstring& path);

// The folders from the drive root down to a resolved path, each without a trailing separator but
// the root: "C:\a\\b\" gives "C:\", "C:\a", "C:\a\b". Empty components (a doubled or trailing
// separator, which the platform's resolution may keep) name no level of their own.
std::vector<std::wstring> PathLevelsFromRoot(const std::wstring& resolved);

// Whether two resolved paths name the same place: letters compared without case, as the file
// system does, and a trailing separator ignored.
bool IsSameLocalPath(std::wstring_view left, std::wstring_view right);

}  // namespace kavoru
