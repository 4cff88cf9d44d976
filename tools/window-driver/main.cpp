// window-driver.exe COMMAND [ARGS...] [COMMAND [ARGS...]...]
// Drives another program's window from the same Wine prefix (or Windows session). The command
// reference is docs/window-driver.md.
#include <windows.h>

#include <string>
#include <vector>

#include "window-driver/driver_script.h"

int wmain(int argc, wchar_t** argv) {
    HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
    // Each line goes out at once, so a caller waiting on a long command sees the ones before it.
    auto emit = [output](const std::string& line) {
        const std::string withEnd = line + "\n";
        DWORD written = 0;
        ::WriteFile(output, withEnd.data(), static_cast<DWORD>(withEnd.size()), &written, nullptr);
    };
    if (argc < 2) {
        emit("ERROR\tscript\tusage: window-driver COMMAND [ARGS...] ... (see docs/window-driver.md)");
        return 2;
    }
    return kavoru::driver::RunDriverScript(std::vector<std::wstring>(argv + 1, argv + argc), emit);
}
