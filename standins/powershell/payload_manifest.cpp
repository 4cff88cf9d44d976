#include "payload_manifest.h"

#include <set>

#include "script_failure.h"

namespace standin {
namespace {

bool IsUpperHexDigest(std::string_view text) {
    if (text.size() != 64) return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    }
    return true;
}

}  // namespace

// The path must stay inside the tree it is relative to.
bool IsSafeRelativePath(std::string_view path) {
    if (path.empty() || path.find('\\') != std::string_view::npos || path.find(':') != std::string_view::npos) {
        return false;
    }
    size_t start = 0;
    for (;;) {
        const size_t slash = path.find('/', start);
        const std::string_view component = path.substr(start, slash == std::string_view::npos ? slash : slash - start);
        if (component.empty() || component == "." || component == "..") return false;
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

std::vector<ManifestEntry> ParseManifest(std::string_view text, std::string_view what, int exitCode) {
    std::vector<ManifestEntry> entries;
    std::set<std::string> seen;
    size_t lineNumber = 0;
    // Windows PowerShell's UTF-8 writers put a byte-order mark in front; it is no part of line 1.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    while (!text.empty()) {
        ++lineNumber;
        const size_t lineFeed = text.find('\n');
        std::string_view line = text.substr(0, lineFeed);
        text.remove_prefix(lineFeed == std::string_view::npos ? text.size() : lineFeed + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const bool wellFormed = line.size() > 66 && IsUpperHexDigest(line.substr(0, 64)) &&
                                line.substr(64, 2) == "  " && IsSafeRelativePath(line.substr(66));
        if (!wellFormed || !seen.insert(PathKey(std::string(line.substr(66)))).second) {
            throw ScriptFailure(exitCode, std::string(what) + " line " + std::to_string(lineNumber) + " is malformed");
        }
        entries.push_back({std::string(line.substr(0, 64)), std::string(line.substr(66))});
    }
    return entries;
}

std::string PathKey(const std::string& path) {
    std::string key = path;
    for (char& c : key) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return key;
}

std::string FormatManifest(const std::vector<ManifestEntry>& entries) {
    std::string text;
    for (const ManifestEntry& entry : entries) text += entry.digest + "  " + entry.path + "\r\n";
    return text;
}

}  // namespace standin
