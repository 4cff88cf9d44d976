#pragma once
// The machine's folders as the system knows them (its registry), never as the environment says:
// the environment of an elevated process can come from the user who asked for elevation.
#include <string>

namespace kavoru {

// FOLDERID_ProgramFiles ("C:\Program Files" for a 64-bit process); "Read Program Files folder".
std::wstring ProgramFilesFolder();

}  // namespace kavoru
