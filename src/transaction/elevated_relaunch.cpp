#include "transaction/elevated_relaunch.h"

#include <shellapi.h>

#include <string>
#include <vector>

#include "core/environment.h"
#include "core/failure.h"
#include "core/system_libraries.h"
#include "core/text_conversion.h"
#include "fs/path_rules.h"
#include "fs/staging_directory.h"
#include "transaction/child_process.h"
#include "transaction/install_worker.h"
#include "transaction/installation_discovery.h"
#include "win/unique_handle.h"

namespace kavoru {

std::wstring ElevatedInstanceParameters(const std::wstring& installDirectory) {
    return L"--elevated --directory " + QuoteArgument(installDirectory);
}

std::wstring UninstallElevationParameters(const std::wstring& installDirectory, std::uint32_t processId) {
    return ElevatedInstanceParameters(installDirectory) + L" --uninstall --wait-parent " +
           Utf8ToWide(std::to_string(processId));
}

std::wstring UninstallRelaunchParameters(const std::wstring& installDirectory, const std::wstring& runningExecutable,
                                         std::uint32_t processId) {
    return ElevatedInstanceParameters(installDirectory) + L" --uninstall --original " +
           QuoteArgument(runningExecutable) + L" --wait-parent " + Utf8ToWide(std::to_string(processId));
}

RelaunchTarget PrepareElevatedRelaunch(bool uninstallMode, const std::wstring& installDirectory) {
    if (!uninstallMode) return {OwnExecutablePath(), ElevatedInstanceParameters(installDirectory)};
    // Whichever uninstaller the user started, only the registered one is offered for elevation:
    // a copy elsewhere may sit in a folder its owner can still change while the prompt is open.
    return {JoinPath(RegisteredLocationToUninstall(), L"Uninstall.exe"), UninstallElevationParameters(installDirectory, ::GetCurrentProcessId())};
}

RelaunchOutcome RelaunchOutcomeForError(DWORD error) {
    if (error == ERROR_CANCELLED) return RelaunchOutcome::Declined;
    RaiseWindowsErrorCode(error, "Request Windows administrator authorization");
}

RelaunchOutcome RequestElevatedRelaunch(HWND owner, const RelaunchTarget& target) {
    SHELLEXECUTEINFOW request{};
    request.cbSize = sizeof(request);
    request.fMask = SEE_MASK_NOCLOSEPROCESS;
    request.hwnd = owner;
    request.lpVerb = L"runas";
    request.lpFile = target.file.c_str();
    request.lpParameters = target.parameters.c_str();
    request.lpDirectory = nullptr;
    request.nShow = SW_SHOW;
    if (!Shell32().shellExecuteEx(&request)) return RelaunchOutcomeForError(::GetLastError());
    // The new instance is not waited for; this one closes and leaves the work to it.
    win::UniqueHandle started(request.hProcess);
    return RelaunchOutcome::Started;
}

TemporaryUninstaller HandOverToTemporaryUninstaller(const std::wstring& uninstaller, const std::wstring& installDirectory,
                                                    std::uint32_t waitParentProcessId) {
    const bool elevated = IsProcessElevated();
    // Locked from its creation to the copy's start: nobody can swap the folder in between, and
    // with the elevated list nobody without elevation can change the file in it.
    const StagingDirectory folder = CreateLockedStagingDirectory(ReadEnvironmentVariable(L"TEMP"), elevated);
    const std::wstring copy = folder.path + L"\\NativeUninstall.exe";
    if (!::CopyFileW(ToExtendedLengthPath(uninstaller).c_str(), ToExtendedLengthPath(copy).c_str(), TRUE)) {
        RaiseWindowsError("Prepare temporary uninstaller");
    }
    ProtectExtractedTree(folder.path, elevated);

    std::wstring commandLine = QuoteArgument(copy) + L" " +
                               UninstallRelaunchParameters(installDirectory, uninstaller, ::GetCurrentProcessId());
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started{};
    if (!::CreateProcessW(copy.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &started)) {
        RaiseWindowsError("Start temporary uninstaller");
    }
    win::UniqueHandle process(started.hProcess);
    win::UniqueHandle thread(started.hThread);

    WaitForProcessEnd(waitParentProcessId, kPreviousInstanceWaitMs);
    return {copy, started.dwProcessId};
}

}  // namespace kavoru
