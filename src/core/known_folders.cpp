#include "core/known_folders.h"

#include <windows.h>
// The ids the headers below declare are defined in this file (INITGUID), so none comes from
// libuuid, whose ids the linker keeps all together or not at all (1.6 KB).
#include <initguid.h>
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
