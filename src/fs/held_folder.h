#pragma once
// Folders the elevated half hands on by path but holds by handle: opened without delete sharing,
// so nobody can delete or rename them while held (on NTFS nor any folder above them), and their
// path checked against the held folder again before each later step that goes by the path.
#include <windows.h>

#include <optional>
#include <string>

#include "win/unique_handle.h"

namespace kavoru {

// Opens the existing folder at `path` (ordinary absolute form) with the staging lock's access and
// `sharing`; refuses a link or other reparse point ("Unsafe folder: <path>"). Raises
// "Open folder <path>" when it cannot be opened.
win::UniqueHandle HoldExistingFolder(const std::wstring& path, DWORD sharing);

// Whether `path` still leads to the folder `held` refers to: the same volume and file index.
bool PathLeadsToHeldFolder(const std::wstring& path, HANDLE held);

// Whether the volume `handle` is on keeps access lists (FILE_PERSISTENT_ACLS): on FAT and exFAT
// everybody may change everything, whatever the elevated half asked for. Nothing when it does,
// else the file system's name ("FAT32"). Raises "Read volume of <path>" when it cannot be asked.
std::optional<std::wstring> VolumeWithoutAccessLists(HANDLE handle, const std::wstring& path);

}  // namespace kavoru
