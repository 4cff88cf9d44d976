#include "transaction/elevated_relaunch.h"

#include <shellapi.h>

#include <string>

#include "app/environment.h"
#include "app/failure.h"
#include "app/text_conversion.h"
#include "fs/path_rules.h"
#include "fs/staging_directory.h"
#include "transaction/child_process.h"
#include "transaction/install_worker.h"
#include "win/unique_handle.h"

namespace kavoru {

std::wstring ElevatedInstanceParameters(const std::wstring& installDirectory) {
    return L"--elevated --directory " + QuoteArgument(installDirectory);
}

std::wstring UninstallRelaunchParameters(const std::wstring& installDirectory, const std::wstring& runningExecutable,
                                         std::uint32_t processId) {
    return ElevatedInstanceParameters(installDirectory) + L" --uninstall --original " +
           QuoteArgument(runningExecutable) + L" --wait-parent " + Utf8ToWide(std::to_string(processId));
}

RelaunchTarget PrepareElevatedRelaunch(bool uninstallMode, const std::wstring& installDirectory) {
    const std::wstring running = OwnExecutablePath();
    if (!uninstallMode) return {running, ElevatedInstanceParameters(installDirectory)};

    // The registered uninstaller cannot remove its own folder while it runs, so a copy in a
    // private folder does the work; it proves it is identical before changing anything.
    const std::wstring folder = CreateStagingDirectory(ReadEnvironmentVariable(L"TEMP"));
    const std::wstring copy = folder + L"\\NativeUninstall.exe";
    if (!::CopyFileW(ToExtendedLengthPath(running).c_str(), ToExtendedLengthPath(copy).c_str(), TRUE)) {
        RaiseWindowsError("Prepare temporary uninstaller");
    }
    return {copy, UninstallRelaunchParameters(installDirectory, running, ::GetCurrentProcessId())};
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
    if (!::ShellExecuteExW(&request)) return RelaunchOutcomeForError(::GetLastError());
    // The new instance is not waited for; this one closes and leaves the work to it.
    win::UniqueHandle started(request.hProcess);
    return RelaunchOutcome::Started;
}

}  // namespace kavoru
