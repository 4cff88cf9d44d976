#include "app/run_log_file.h"

#include <windows.h>
#include <winternl.h>

#include <cstdint>
#include <exception>
#include <string>

#include "core/decimal_text.h"
#include "core/failure.h"
#include "core/log_sink.h"
#include "core/text_conversion.h"
#include "fs/path_rules.h"
#include "win/unique_handle.h"

namespace kavoru {
namespace {

RunTranscript& NotedTranscript() {
    static RunTranscript transcript;
    return transcript;
}

// The process that started this one, as the system recorded it; 0 when it cannot be read.
DWORD ParentProcessId() {
    PROCESS_BASIC_INFORMATION basic{};
    ULONG length = 0;
    if (!NT_SUCCESS(::NtQueryInformationProcess(::GetCurrentProcess(), ProcessBasicInformation, &basic, sizeof(basic),
                                                &length))) {
        return 0;
    }
    return static_cast<DWORD>(basic.InheritedFromUniqueProcessId);
}

ULONGLONG CreationTime(HANDLE process) {
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!::GetProcessTimes(process, &created, &exited, &kernel, &user)) return ~0ull;
    return (static_cast<ULONGLONG>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

HANDLE HandleValue(std::uint32_t value) { return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(value)); }

}  // namespace

void StartLogFile(const std::wstring& path) {
    std::wstring resolved;
    try {
        resolved = ResolveFromCurrentDirectory(path);
    } catch (const std::exception& failure) {
        Fail(("Open log file " + WideToUtf8(path) + ": " + failure.what()).c_str());
    }
    // Readers (a tool tailing it) are welcome; nobody else writes while the run does.
    win::UniqueHandle file(::CreateFileW(ToExtendedLengthPath(resolved).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                         nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) RaiseWindowsError(("Open log file " + WideToUtf8(resolved)).c_str());
    CopyPrintedLinesTo(file.release());
}

void AdoptInheritedLogFile(HANDLE file) {
    if (::GetFileType(file) != FILE_TYPE_DISK) Fail("Inherited log file is not a file");
    CopyPrintedLinesTo(file);
}

void TakeLogFileFromParent(std::uint32_t fileHandle, std::uint32_t takenEvent) {
    constexpr const char* kContext = "Take the log file from the first instance";
    // The parent by the system's record, so a command line cannot point this elevated process at
    // another process's handles; older than this process, so not a later process that got the id
    // of a parent that ended.
    const DWORD parentId = ParentProcessId();
    if (parentId == 0) RaiseWindowsErrorCode(ERROR_INVALID_PARAMETER, kContext);
    const win::UniqueHandle parent(
        ::OpenProcess(PROCESS_DUP_HANDLE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, parentId));
    if (!parent) RaiseWindowsError(kContext);
    if (CreationTime(parent.get()) >= CreationTime(::GetCurrentProcess())) {
        RaiseWindowsErrorCode(ERROR_INVALID_PARAMETER, kContext);
    }
    win::UniqueHandle taken;
    if (!::DuplicateHandle(parent.get(), HandleValue(takenEvent), ::GetCurrentProcess(), taken.receive(),
                           EVENT_MODIFY_STATE, FALSE, 0)) {
        RaiseWindowsError(kContext);
    }
    // Whatever becomes of the file, the first instance need not wait any longer.
    struct Release {
        HANDLE event;
        ~Release() { ::SetEvent(event); }
    } release{taken.get()};
    // Writing is all this process does with it: no reading, no deleting, no changing its list.
    win::UniqueHandle file;
    if (!::DuplicateHandle(parent.get(), HandleValue(fileHandle), ::GetCurrentProcess(), file.receive(),
                           FILE_WRITE_DATA | FILE_APPEND_DATA | SYNCHRONIZE, FALSE, 0)) {
        RaiseWindowsError(kContext);
    }
    if (::GetFileType(file.get()) != FILE_TYPE_DISK) Fail("Log file of the first instance is not a file");
    CopyPrintedLinesTo(file.release());
}

void NoteTranscriptForLogFile(RunTranscript transcript) { NotedTranscript() = std::move(transcript); }

void FinishLogFile() {
    const RunTranscript& transcript = NotedTranscript();
    if (transcript.path.empty() || !HasPrintedLinesCopy()) return;
    const std::string name = WideToUtf8(transcript.path);
    if (!transcript.reader) {
        WritePrintedLinesCopy("WARNING: the transcript " + name + " could not be opened for reading.\n");
        return;
    }
    WritePrintedLinesCopy("Installation transcript " + name + ":\n");
    std::string chunk(64 * 1024, '\0');
    bool endsWithNewline = true;
    for (;;) {
        DWORD read = 0;
        if (!::ReadFile(transcript.reader.get(), chunk.data(), static_cast<DWORD>(chunk.size()), &read, nullptr)) {
            WritePrintedLinesCopy("\nWARNING: the transcript could not be read to its end.\n");
            return;
        }
        if (read == 0) break;
        WritePrintedLinesCopy(chunk.substr(0, read));
        endsWithNewline = chunk[read - 1] == '\n';
    }
    if (!endsWithNewline) WritePrintedLinesCopy("\n");
}

}  // namespace kavoru
