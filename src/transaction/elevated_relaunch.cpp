#include "transaction/elevated_relaunch.h"

#include <shellapi.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/decimal_text.h"
#include "core/environment.h"
#include "core/failure.h"
#include "core/log_sink.h"
#include "core/system_libraries.h"
#include "core/text_conversion.h"
#include "fs/folder_trust.h"
#include "fs/path_rules.h"
#include "fs/staging_directory.h"
#include "transaction/child_process.h"
#include "transaction/install_location.h"
#include "transaction/install_worker.h"
#include "transaction/installation_discovery.h"
#include "transaction/running_image.h"
#include "win/unique_handle.h"

namespace kavoru {
namespace {

// What the temporary copy inherits, and nothing else: the log file this process writes to, and
// for an unattended hand-over the ready event and this process's standard output and error, so
// that a deployment tool's log gets the copy's lines too. The handle list keeps every other
// inheritable handle of this process out of it.
class InheritedHandles {
public:
    InheritedHandles(HANDLE logFile, const UnattendedHandOver* unattended) {
        startup_.StartupInfo.cb = sizeof(startup_);
        if (logFile != nullptr) list_.push_back(logFile);
        if (unattended != nullptr) {
            list_.push_back(unattended->readyEvent);
            startup_.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
            startup_.StartupInfo.hStdOutput = InheritableCopy(STD_OUTPUT_HANDLE);
            startup_.StartupInfo.hStdError = InheritableCopy(STD_ERROR_HANDLE);
        }
        if (list_.empty()) return;

        SIZE_T size = 0;
        ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        buffer_.resize(size);
        auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buffer_.data());
        if (!::InitializeProcThreadAttributeList(attributes, 1, 0, &size)) RaiseWindowsError("Start temporary uninstaller");
        startup_.lpAttributeList = attributes;
        if (!::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, list_.data(),
                                         list_.size() * sizeof(HANDLE), nullptr, nullptr)) {
            RaiseWindowsError("Start temporary uninstaller");
        }
    }
    InheritedHandles(const InheritedHandles&) = delete;
    InheritedHandles& operator=(const InheritedHandles&) = delete;
    ~InheritedHandles() {
        if (startup_.lpAttributeList != nullptr) ::DeleteProcThreadAttributeList(startup_.lpAttributeList);
    }

    bool any() const { return !list_.empty(); }
    DWORD creationFlags() const { return any() ? EXTENDED_STARTUPINFO_PRESENT : 0; }
    STARTUPINFOW* startup() { return &startup_.StartupInfo; }

private:
    // Null when this process has no such handle (nobody redirected it).
    HANDLE InheritableCopy(DWORD which) {
        const HANDLE original = ::GetStdHandle(which);
        HANDLE copy = nullptr;
        if (original == nullptr || original == INVALID_HANDLE_VALUE ||
            !::DuplicateHandle(::GetCurrentProcess(), original, ::GetCurrentProcess(), &copy, 0, TRUE,
                               DUPLICATE_SAME_ACCESS)) {
            return nullptr;
        }
        owned_.emplace_back(copy);
        list_.push_back(copy);
        return copy;
    }

    STARTUPINFOEXW startup_{};
    std::vector<win::UniqueHandle> owned_;
    std::vector<HANDLE> list_;
    std::vector<unsigned char> buffer_;
};

std::wstring HandleText(HANDLE handle) { return Utf8ToWide(DecimalText(reinterpret_cast<std::uintptr_t>(handle))); }

}  // namespace

std::wstring ElevatedInstanceParameters(const std::wstring& installDirectory) {
    return L"--elevated --directory " + QuoteArgument(installDirectory);
}

std::wstring UninstallElevationParameters(const std::wstring& installDirectory, std::uint32_t processId) {
    return ElevatedInstanceParameters(installDirectory) + L" --uninstall --wait-parent " +
           Utf8ToWide(DecimalText(processId));
}

std::wstring UninstallRelaunchParameters(const std::wstring& installDirectory, const std::wstring& runningExecutable,
                                         std::uint32_t processId) {
    return ElevatedInstanceParameters(installDirectory) + L" --uninstall --original " +
           QuoteArgument(runningExecutable) + L" --wait-parent " + Utf8ToWide(DecimalText(processId));
}

namespace {

RelaunchTarget ElevatedTarget(bool uninstallMode, const std::wstring& installDirectory) {
    if (!uninstallMode) return {OwnExecutablePath(), ElevatedInstanceParameters(installDirectory), {}};
    // Whichever uninstaller the user started, only the registered one is offered for elevation:
    // a copy elsewhere may sit in a folder its owner can still change while the prompt is open.
    const std::wstring location = RegisteredLocationToUninstall();
    const std::wstring uninstaller = JoinPath(location, L"Uninstall.exe");
    // Elevating a program that somebody else can replace would run their program as administrator;
    // so would one in a folder that somebody can rename away from below any folder above it.
    std::optional<UntrustedLevel> untrusted;
    if (std::optional<std::string> reason = UntrustedWriteAccessAt(uninstaller)) {
        untrusted = UntrustedLevel{uninstaller, std::move(*reason)};
    } else {
        untrusted = FirstUntrustedLevel(location);
    }
    if (untrusted) {
        Fail(("Registered uninstaller can be changed by non-administrators (" + untrusted->reason + "): " +
              WideToUtf8(untrusted->folder)).c_str());
    }
    return {uninstaller, UninstallElevationParameters(installDirectory, ::GetCurrentProcessId()), {}};
}

}  // namespace

RelaunchTarget PrepareElevatedRelaunch(bool uninstallMode, const std::wstring& installDirectory) {
    RelaunchTarget target = ElevatedTarget(uninstallMode, installDirectory);
    // The elevated instance writes to the --log file this instance opened with the user's own
    // rights, never to the path: it takes a duplicate of this process's handle, and tells by the
    // event when it has it, so that this instance does not end before.
    if (HANDLE log = PrintedLinesCopyFile(); log != nullptr) {
        target.logTaken.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
        if (!target.logTaken) RaiseWindowsError("Hand the log file to the elevated instance");
        target.parameters +=
            L" --parent-log " + HandleText(log) + L" --parent-log-taken " + HandleText(target.logTaken.get());
    }
    return target;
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
    // The new instance is not waited for; this one closes and leaves the work to it, only once it
    // has taken the log file (or ended, or not within the bound).
    win::UniqueHandle started(request.hProcess);
    if (target.logTaken) {
        const HANDLE waited[] = {target.logTaken.get(), started.get()};
        ::WaitForMultipleObjects(started ? 2 : 1, waited, FALSE, kPreviousInstanceWaitMs);
    }
    return RelaunchOutcome::Started;
}

TemporaryUninstaller StartTemporaryUninstaller(const std::wstring& uninstaller, const std::wstring& installDirectory,
                                               const UnattendedHandOver* unattended) {
    const bool elevated = IsProcessElevated();
    // Locked from its creation to the copy's start: nobody can swap the folder in between, and
    // with the elevated list nobody without elevation can change the file in it.
    const StagingDirectory folder = CreateLockedStagingDirectory(ReadEnvironmentVariable(L"TEMP"), elevated);
    const std::wstring copy = folder.path + L"\\NativeUninstall.exe";
    // Every step below finds the folder by its path again: it must still lead to the held one.
    CheckStagingAtItsPath(folder);
    // The copy is of this very program (see running_image.h), never of whatever is at its path now.
    CopyRunningImage(copy, "Prepare temporary uninstaller");
    CheckStagingAtItsPath(folder);
    ProtectExtractedTree(folder.path, elevated);

    std::wstring commandLine = QuoteArgument(copy) + L" ";
    if (unattended != nullptr) commandLine += unattended->leadingParameters + L" ";
    // The copy writes to the log file this process writes to, which it inherits: it is never
    // given a path to open.
    win::UniqueHandle inheritableLog;
    if (HANDLE log = PrintedLinesCopyFile(); log != nullptr) {
        if (!::DuplicateHandle(::GetCurrentProcess(), log, ::GetCurrentProcess(), inheritableLog.receive(), 0, TRUE,
                               DUPLICATE_SAME_ACCESS)) {
            RaiseWindowsError("Hand the log file to the temporary uninstaller");
        }
        commandLine += L"--log-handle " + HandleText(inheritableLog.get()) + L" ";
    }
    commandLine += UninstallRelaunchParameters(installDirectory, uninstaller, ::GetCurrentProcessId());

    InheritedHandles inherited(inheritableLog.get(), unattended);
    CheckStagingAtItsPath(folder);
    PROCESS_INFORMATION started{};
    // An unattended copy starts suspended: its caller first lets go of what the copy will take over.
    const DWORD suspended = unattended != nullptr ? CREATE_SUSPENDED : 0;
    if (!::CreateProcessW(copy.c_str(), commandLine.data(), nullptr, nullptr, inherited.any(),
                          inherited.creationFlags() | suspended, nullptr, nullptr, inherited.startup(), &started)) {
        RaiseWindowsError("Start temporary uninstaller");
    }
    win::UniqueHandle thread(started.hThread);
    TemporaryUninstaller result{copy, started.dwProcessId, win::UniqueHandle(started.hProcess), {}};
    if (suspended != 0) result.suspendedThread = std::move(thread);
    return result;
}

TemporaryUninstaller HandOverToTemporaryUninstaller(const std::wstring& uninstaller, const std::wstring& installDirectory,
                                                    std::uint32_t waitParentProcessId) {
    // The copy will remove the registered installation: a location that somebody other than
    // administrators can swap below a folder on its way gets no copy, no folder and no start.
    CheckInstallFolderChain(RegisteredLocationToUninstall());
    TemporaryUninstaller copy = StartTemporaryUninstaller(uninstaller, installDirectory, nullptr);
    WaitForProcessEnd(waitParentProcessId, kPreviousInstanceWaitMs);
    return copy;
}

}  // namespace kavoru
