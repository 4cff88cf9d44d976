#pragma once
// The walk of a directory tree on an extended-length path, with Win32 calls only: no depth or
// path-length limit of its own, and no link is ever followed.
#include <windows.h>

#include <functional>
#include <string>

namespace kavoru {

struct DirectoryEntry {
    std::wstring path;   // extended-length path of the entry
    DWORD attributes;    // as listed by the directory, reparse-point bit included
};

// Calls `visit` for every file and folder below `extendedRoot` (not for the root itself),
// each folder before its contents. A folder that is a reparse point is visited but not entered.
// Failures: opening the root raises
// `recursive_directory_iterator::recursive_directory_iterator: <message>: "<root>"`, listing any
// folder below it `recursive_directory_iterator::operator++: <message>: "<root>"`.
void WalkDirectoryTree(const std::wstring& extendedRoot, const std::function<void(const DirectoryEntry&)>& visit);

}  // namespace kavoru
