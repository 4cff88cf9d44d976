#pragma once
// What the system's process list says of one process: its parent and its program, which a test
// uses to see which process started which.
#include <windows.h>

#include <string>

namespace kavoru::driver {

struct ProcessEntry {
    DWORD processId = 0;
    DWORD parentProcessId = 0;
    std::wstring executable;  // file name only, as the list gives it
};

// Throws "no process PID" when the list does not hold it (it has ended).
ProcessEntry FindProcess(DWORD processId);

// "PROCESS\tpid\tparent pid\texecutable"
std::string FormatProcessEntry(const ProcessEntry& entry);

}  // namespace kavoru::driver
