/*
 * Finds one process by walking a snapshot of the system's process list, and formats the entry as
 * an output record. The snapshot is taken anew for each lookup, so an entry describes that moment
 * only.
 */
#include "window-driver/process_lookup.h"

#include <tlhelp32.h>

#include <stdexcept>

#include "core/text_conversion.h"
#include "window-driver/driver_text.h"
#include "win/unique_handle.h"

namespace kavoru::driver {

ProcessEntry FindProcess(DWORD processId) {
    win::UniqueHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) throw std::runtime_error("no process list");
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless the structure's size is set beforehand.
    entry.dwSize = sizeof(entry);
    for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more; more = ::Process32NextW(snapshot.get(), &entry)) {
        if (entry.th32ProcessID == processId) return {entry.th32ProcessID, entry.th32ParentProcessID, entry.szExeFile};
    }
    throw std::runtime_error("no process " + std::to_string(processId));
}

std::string FormatProcessEntry(const ProcessEntry& entry) {
    // The executable name is escaped because it is the one free-text field; the others are
    // numbers.
    return "PROCESS\t" + std::to_string(entry.processId) + "\t" + std::to_string(entry.parentProcessId) + "\t" +
           EscapeField(entry.executable);
}

}  // namespace kavoru::driver
