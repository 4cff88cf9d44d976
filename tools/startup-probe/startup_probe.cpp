// startup-probe.exe CLASS TIMEOUT_MS PROGRAM [ARGS...]
// Starts PROGRAM, waits until it shows a visible top-level window of CLASS with nothing left to
// paint, prints "STARTUP_MS<TAB>milliseconds" (from just before CreateProcess) and ends the
// program. A program that ends or shows nothing in time gives "ERROR<TAB>..." and exit code 1.
// Both the installer and its peer are measured the same way, so neither needs a flag of its own.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/text_conversion.h"
#include "transaction/child_process.h"
#include "win/unique_handle.h"
#include "window-driver/gui_process.h"
#include "window-driver/window_lookup.h"

namespace {

void Print(const std::string& line) {
    const std::string withEnd = line + "\n";
    DWORD written = 0;
    ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), withEnd.data(), static_cast<DWORD>(withEnd.size()), &written, nullptr);
}

double Milliseconds(LARGE_INTEGER start) {
    LARGE_INTEGER now, frequency;
    ::QueryPerformanceCounter(&now);
    ::QueryPerformanceFrequency(&frequency);
    return 1000.0 * static_cast<double>(now.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 4) {
        Print("ERROR\tusage: startup-probe CLASS TIMEOUT_MS PROGRAM [ARGS...]");
        return 2;
    }
    const std::wstring className = argv[1];
    const DWORD timeoutMs = static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10));
    std::wstring commandLine = kavoru::BuildCommandLine(argv[3], std::vector<std::wstring>(argv + 4, argv + argc));

    STARTUPINFOW startup = {sizeof startup};
    PROCESS_INFORMATION process = {};
    LARGE_INTEGER start;
    ::QueryPerformanceCounter(&start);
    if (!::CreateProcessW(argv[3], commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        Print("ERROR\tcannot start the program (error " + std::to_string(::GetLastError()) + ")");
        return 1;
    }
    kavoru::win::UniqueHandle processHandle(process.hProcess);
    kavoru::win::UniqueHandle threadHandle(process.hThread);

    for (;;) {
        HWND window = kavoru::driver::FindTopLevelWindow(className, process.dwProcessId);
        // Painted: visible and no invalid region left, so its first WM_PAINT has run.
        if (window != nullptr && !::GetUpdateRect(window, nullptr, FALSE)) break;
        if (::WaitForSingleObject(processHandle.get(), 1) == WAIT_OBJECT_0) {
            DWORD code = 0;
            ::GetExitCodeProcess(processHandle.get(), &code);
            Print("ERROR\tthe program ended without a window (exit code " + std::to_string(code) + ")");
            return 1;
        }
        if (Milliseconds(start) > timeoutMs) {
            ::TerminateProcess(processHandle.get(), 1);
            Print("ERROR\tno painted window in time");
            return 1;
        }
    }
    char line[64];
    std::snprintf(line, sizeof line, "STARTUP_MS\t%.1f", Milliseconds(start));
    Print(line);
    // Ended alike for both programs, so their shutdown does not count.
    ::TerminateProcess(processHandle.get(), 0);
    ::WaitForSingleObject(processHandle.get(), 5000);
    return 0;
}
