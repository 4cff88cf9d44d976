#include "core/known_folders.h"

#include <windows.h>
#include <knownfolders.h>

#include "core/failure.h"
#include "core/system_libraries.h"

namespace kavoru {

std::wstring ProgramFilesFolder() {
    PWSTR path = nullptr;
    const HRESULT result = Shell32().getKnownFolderPath(FOLDERID_ProgramFiles, 0, nullptr, &path);
    std::wstring folder = (SUCCEEDED(result) && path != nullptr) ? std::wstring(path) : std::wstring();
    if (path != nullptr) Ole32().taskMemFree(path);
    if (folder.empty()) RaiseWindowsErrorCode(static_cast<DWORD>(result), "Read Program Files folder");
    return folder;
}

}  // namespace kavoru
