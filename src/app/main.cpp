#include <windows.h>

#include "app/installer_entry.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    // Before anything can load a library: no DLL may ever come from the installer's own folder
    // (typically Downloads), only from the system folder. The load-configuration flag of the
    // executable does the same for the imports that the loader resolves before this line.
    ::SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
    return kavoru::RunInstaller(instance);
}
