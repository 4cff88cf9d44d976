#pragma once
// A GUI program started by a test, owned for its whole life: started without waiting, its window
// found by class, and ended when the owner goes (WM_CLOSE first, then termination), so a failing
// test never leaves a window behind.
#include <windows.h>

#include <string>
#include <vector>

#include "win/unique_handle.h"

namespace kavoru::driver {

class GuiProcess {
public:
    // Throws when the program cannot be started.
    GuiProcess(const std::wstring& executable, const std::vector<std::wstring>& arguments);
    ~GuiProcess();
    GuiProcess(GuiProcess&&) = default;
    GuiProcess& operator=(GuiProcess&&) = delete;
    GuiProcess(const GuiProcess&) = delete;
    GuiProcess& operator=(const GuiProcess&) = delete;

    DWORD processId() const { return processId_; }
    HANDLE handle() const { return process_.get(); }

    // Its visible top-level window of that class, waiting up to timeoutMs; null if the program
    // ended first or nothing came in time.
    HWND WaitForWindow(const std::wstring& className, DWORD timeoutMs) const;

    // Waits for the program to end; its exit code, or nothing on time-out.
    bool WaitForExit(DWORD timeoutMs, DWORD& exitCode) const;

private:
    win::UniqueHandle process_;
    DWORD processId_ = 0;
};

}  // namespace kavoru::driver
