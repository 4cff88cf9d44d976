/*
 * Starts a program and keeps its process handle and ID, which the waits and the destructor share.
 * Window searches match on the ID, while the handle tells whether the program still runs. The
 * destructor asks the program's windows to close before it resorts to termination.
 */
#include "window-driver/gui_process.h"

#include <stdexcept>

#include "core/text_conversion.h"
#include "transaction/child_process.h"
#include "window-driver/window_lookup.h"

namespace kavoru::driver {
namespace {

constexpr DWORD kCloseGraceMs = 5000;

// Posting returns without waiting for the window to handle WM_CLOSE, so a hung program can't block
// the destructor here. TRUE keeps the enumeration going, as one process may own several top-level
// windows.
BOOL CALLBACK CloseWindowsOf(HWND window, LPARAM processId) {
    if (WindowProcessId(window) == static_cast<DWORD>(processId)) ::PostMessageW(window, WM_CLOSE, 0, 0);
    return TRUE;
}

}  // namespace

GuiProcess::GuiProcess(const std::wstring& executable, const std::vector<std::wstring>& arguments) {
    // CreateProcessW may write into its command line, so it needs this modifiable string.
    std::wstring commandLine = BuildCommandLine(executable, arguments);
    STARTUPINFOW startup = {sizeof startup};
    PROCESS_INFORMATION information = {};
    if (!::CreateProcessW(executable.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &information)) {
        throw std::runtime_error("cannot start " + WideToUtf8(executable) + " (error " + std::to_string(::GetLastError()) + ")");
    }
    process_.reset(information.hProcess);
    // The thread handle isn't needed and closes with this scope; the process handle stays open in
    // the member.
    win::UniqueHandle thread(information.hThread);
    processId_ = information.dwProcessId;
}

GuiProcess::~GuiProcess() {
    if (!process_) return;
    if (::WaitForSingleObject(process_.get(), 0) == WAIT_OBJECT_0) return;
    ::EnumWindows(CloseWindowsOf, static_cast<LPARAM>(processId_));
    // A program that ignores WM_CLOSE holds the destructor for up to 5 seconds, then up to 5 more
    // after termination.
    if (::WaitForSingleObject(process_.get(), kCloseGraceMs) != WAIT_OBJECT_0) {
        ::TerminateProcess(process_.get(), 1);
        ::WaitForSingleObject(process_.get(), kCloseGraceMs);
    }
}

HWND GuiProcess::WaitForWindow(const std::wstring& className, DWORD timeoutMs) const {
    const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
    for (;;) {
        if (HWND window = FindTopLevelWindow(className, processId_)) return window;
        // Waiting on the process doubles as the 50 ms polling pause and ends early if the program
        // exits. The search runs before this test, so a zero timeout still looks once.
        if (::WaitForSingleObject(process_.get(), 50) == WAIT_OBJECT_0 || ::GetTickCount64() >= deadline) return nullptr;
    }
}

bool GuiProcess::WaitForExit(DWORD timeoutMs, DWORD& exitCode) const {
    if (::WaitForSingleObject(process_.get(), timeoutMs) != WAIT_OBJECT_0) return false;
    return ::GetExitCodeProcess(process_.get(), &exitCode) != FALSE;
}

}  // namespace kavoru::driver
