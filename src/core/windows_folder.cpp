#include "core/windows_folder.h"

#include <windows.h>

#include "core/failure.h"

namespace kavoru {

std::wstring WindowsFolder() {
    // GetSystemWindowsDirectoryW, not GetWindowsDirectoryW: on a terminal server the latter is the
    // user's private Windows folder, and neither depends on the caller's token or environment.
    const UINT needed = ::GetSystemWindowsDirectoryW(nullptr, 0);
    if (needed == 0) RaiseWindowsError("Read Windows folder");
    std::wstring folder(needed, L'\0');
    const UINT written = ::GetSystemWindowsDirectoryW(folder.data(), needed);
    if (written == 0 || written >= needed) RaiseWindowsError("Read Windows folder");
    folder.resize(written);
    return folder;
}

}  // namespace kavoru
