#pragma once
// The digest list format shared by the package's payload manifest and the installed
// "MANIFEST-SHA256.txt": one line per file, 64 uppercase hexadecimal digits, two blanks, the path
// relative to the tree root with "/" separators.
#include <string>
#include <string_view>
#include <vector>

namespace standin {

struct ManifestEntry {
    std::string digest;
    std::string path;  // UTF-8, "/"-separated
};

// Fails with ScriptFailure(exitCode, "<what> line N is malformed") on a line that is not in the
// format, on an unsafe path (absolute, "..", ".", empty component, backslash, colon) and on a
// path listed twice (paths compare without regard to ASCII case, as on Windows). Line ends may be LF or CR LF; empty lines are not allowed; a leading UTF-8
// byte-order mark is skipped.
std::vector<ManifestEntry> ParseManifest(std::string_view text, std::string_view what, int exitCode);

// Whether the "/"-separated path stays inside the tree it is relative to: not empty, no ".", ".."
// or empty component, no backslash, no colon.
bool IsSafeRelativePath(std::string_view path);

// The key under which two paths are the same file: Windows file names ignore case.
std::string PathKey(const std::string& path);

// Lines in the given order, each ended by CR LF.
std::string FormatManifest(const std::vector<ManifestEntry>& entries);

}  // namespace standin
