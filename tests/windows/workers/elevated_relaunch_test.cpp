// Handing the work to an elevated instance: the parameters it receives, the temporary
// uninstaller, and the "runas" request (which under Wine starts the program at once).
#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/text_conversion.h"
#include "core/wine_platform.h"
#include "fs/folder_trust.h"
#include "fs/path_rules.h"
#include "fs/security_calls.h"
#include "fs/staging_directory.h"
#include "support/applied_security.h"
#include "transaction/elevated_relaunch.h"
#include "transaction/install_worker.h"
#include "transaction/transaction_test_support.h"
#include "win/unique_handle.h"

namespace kavoru {
namespace {

// A temporary uninstaller is a copy of the running program, here this test program: started as
// one, it ends at once instead of running every test again.
const bool kStartedAsTemporaryUninstaller = [] {
    if (std::wstring(::GetCommandLineW()).find(L" --uninstall --original ") != std::wstring::npos) ::ExitProcess(0);
    return false;
}();

using test::FailureOf;
using test::ReadFileBytes;
using test::ScopedEnvironment;

// What the elevated instance's CommandLineToArgvW gives back for these parameters.
std::vector<std::wstring> ArgumentsOf(const std::wstring& parameters) {
    const std::wstring line = L"\"C:\\setup.exe\" " + parameters;
    int count = 0;
    win::UniqueLocal<wchar_t**> split(::CommandLineToArgvW(line.c_str(), &count));
    std::vector<std::wstring> arguments;
    for (int i = 1; split && i < count; ++i) arguments.emplace_back(split.get()[i]);
    return arguments;
}

// Whether two handles name the same object (CompareObjectHandles, looked up: the import library
// lacks it).
using CompareObjects = BOOL(WINAPI*)(HANDLE, HANDLE);
CompareObjects CompareObjectHandlesFunction() {
    return reinterpret_cast<CompareObjects>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernelbase.dll"), "CompareObjectHandles")));
}

TEST(ElevatedRelaunch, ParametersArriveUnchangedEvenWithATrailingBackslash) {
    const std::wstring location = L"D:\\Kavoru Gateway\\";
    const std::wstring parameters = ElevatedInstanceParameters(location);
    EXPECT_EQ(parameters, L"--elevated --directory \"D:\\Kavoru Gateway\\\\\"");
    EXPECT_EQ(ArgumentsOf(parameters), (std::vector<std::wstring>{L"--elevated", L"--directory", location}));

    const std::wstring uninstall =
        UninstallRelaunchParameters(location, L"C:\\Program Files\\Kavoru Gateway\\Uninstall.exe", 4242);
    EXPECT_EQ(ArgumentsOf(uninstall),
              (std::vector<std::wstring>{L"--elevated", L"--directory", location, L"--uninstall", L"--original",
                                         L"C:\\Program Files\\Kavoru Gateway\\Uninstall.exe", L"--wait-parent",
                                         L"4242"}));
}

TEST(ElevatedRelaunch, AnInstallationRelaunchesThisProgramItself) {
    const RelaunchTarget target = PrepareElevatedRelaunch(false, L"C:\\Kavoru");
    EXPECT_EQ(target.file, OwnExecutablePath());
    EXPECT_EQ(target.parameters, L"--elevated --directory \"C:\\Kavoru\"");
}

TEST(ElevatedRelaunch, AnUninstallationElevatesOnlyTheRegisteredUninstallerAndCopiesNothing) {
    const std::wstring temp = test::MakeScratchFolder(L"relaunch-temp");
    ScopedEnvironment tempVariable{L"TEMP", temp};
    const std::wstring installed = test::MakeScratchFolder(L"Registered Gateway");
    test::WriteFileBytes(installed + L"\\Uninstall.exe", "MZ");
    {
        test::ScopedRegistration registration{installed};
        const test::ReportedEntrySecurity administrators(kProtectedInstallFolderSddl);
        // Whatever folder the uninstaller that asks runs from.
        const RelaunchTarget target = PrepareElevatedRelaunch(true, L"C:\\prepared");
        // The program, its folder and every folder above it: whoever may change one of them can put
        // another program there.
        std::vector<std::wstring> asked{ToExtendedLengthPath(installed + L"\\Uninstall.exe")};
        for (const std::wstring& level : PathLevelsFromRoot(installed)) asked.push_back(ToExtendedLengthPath(level));
        EXPECT_EQ(administrators.Asked(), asked);
        EXPECT_EQ(target.file, installed + L"\\Uninstall.exe");
        EXPECT_EQ(target.parameters, UninstallElevationParameters(L"C:\\prepared", ::GetCurrentProcessId()));
        EXPECT_EQ(ArgumentsOf(target.parameters),
                  (std::vector<std::wstring>{L"--elevated", L"--directory", L"C:\\prepared", L"--uninstall",
                                             L"--wait-parent", std::to_wstring(::GetCurrentProcessId())}));
    }
    {
        // Elevating a program that somebody else can replace would run theirs as administrator.
        test::ScopedRegistration registration{installed};
        const std::wstring uninstaller = installed + L"\\Uninstall.exe";
        const std::wstring above = PathLevelsFromRoot(installed).rbegin()[1];
        const std::wstring modify = L"O:BAD:(A;;FA;;;BA)(A;;0x1301bf;;;AU)";
        const std::wstring userOwned = L"O:S-1-5-21-1-2-3-1001D:(A;;FA;;;BA)";
        const struct {
            std::map<std::wstring, std::wstring> reported;  // every other entry: administrators' own
            std::wstring named;
            std::string reason;
        } cases[] = {
            {{{uninstaller, modify}}, uninstaller, "S-1-5-11 may change it"},
            {{{uninstaller, userOwned}}, uninstaller, "owned by S-1-5-21-1-2-3-1001"},
            {{{installed, modify}}, installed, "S-1-5-11 may change it"},
            // The owner of a folder above it can rename the registered folder away and put another there.
            {{{above, userOwned}}, above, "owned by S-1-5-21-1-2-3-1001"},
        };
        for (const auto& c : cases) {
            std::map<std::wstring, std::wstring> reported = c.reported;
            reported.emplace(uninstaller, kProtectedInstallFolderSddl);
            for (const std::wstring& level : PathLevelsFromRoot(installed)) reported.emplace(level, kProtectedInstallFolderSddl);
            const test::ReportedEntrySecurity reportedSecurity(reported);
            EXPECT_EQ(FailureOf([] { PrepareElevatedRelaunch(true, L"C:\\prepared"); }),
                      "Registered uninstaller can be changed by non-administrators (" + c.reason + "): " +
                          WideToUtf8(c.named));
        }
    }
    {
        test::ScopedRegistration none{std::nullopt};
        EXPECT_EQ(FailureOf([] { PrepareElevatedRelaunch(true, L"C:\\Kavoru Gateway"); }),
                  "No registered installation to uninstall");
    }
    {
        test::ScopedRegistration relative{L"Kavoru Gateway"};
        EXPECT_EQ(FailureOf([] { PrepareElevatedRelaunch(true, L"C:\\Kavoru Gateway"); }),
                  "Only ordinary absolute local Windows paths are supported");
    }
    EXPECT_TRUE(test::ReadTree(temp).empty()) << "the unelevated side makes no temporary uninstaller";
}

TEST(ElevatedRelaunch, TheElevatedUninstallerStartsAFreshCopyInANewLockedFolderEachTime) {
    const std::wstring temp = test::MakeScratchFolder(L"handover-temp");
    ScopedEnvironment tempVariable{L"TEMP", temp};
    // The copy is always of the running program (this test program, which ends at once when started
    // so); the registered uninstaller's path is only passed on.
    const std::wstring uninstaller = test::MakeScratchFolder(L"handover-source") + L"\\Uninstall.exe";
    test::WriteFileBytes(uninstaller, ReadFileBytes(test::TestChildPath()));

    // Wine keeps no access list on files and reports every process elevated, so what is asked of
    // the platform is recorded instead: the list each folder is created with and the protection
    // each copy gets. While the copy is being made (protecting it is the last step before it
    // starts), the folder must still be held by the handle it was created with, and a second
    // opener must be refused. Under Wine the protection's own listing of the folder also refuses
    // that opener, so whether the creation's handle is still open is asked as well: a second
    // handle to the same object is kept and compared with it (the number of a closed handle may
    // already name another handle to the same folder).
    const CompareObjects sameObject = CompareObjectHandlesFunction();
    ASSERT_NE(sameObject, nullptr);
    test::ReportedElevation elevation(true);
    test::AppliedSecurity applied;
    std::map<std::wstring, std::pair<HANDLE, win::UniqueHandle>> locks;
    std::map<std::wstring, std::string> whileProtecting;
    SecurityCalls& calls = CurrentSecurityCalls();
    calls.createLockedDirectory = [&locks, create = calls.createLockedDirectory](const std::wstring& path,
                                                                                 PSECURITY_DESCRIPTOR descriptor) {
        win::UniqueHandle lock = create(path, descriptor);
        HANDLE same = nullptr;
        if (lock) {
            ::DuplicateHandle(::GetCurrentProcess(), lock.get(), ::GetCurrentProcess(), &same, 0, FALSE,
                              DUPLICATE_SAME_ACCESS);
        }
        locks[path] = {lock.get(), win::UniqueHandle(same)};
        return lock;
    };
    calls.applyEntrySecurity = [&locks, &whileProtecting, sameObject, record = calls.applyEntrySecurity](
                                   const std::wstring& path, SECURITY_INFORMATION what, PSID owner, PACL list) {
        const std::wstring folder = path.substr(0, path.rfind(L'\\'));
        const auto lock = locks.find(folder);
        const bool held = lock != locks.end() && sameObject(lock->second.first, lock->second.second.get());
        win::UniqueHandle opener(::CreateFileW(folder.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        const DWORD error = ::GetLastError();
        whileProtecting[folder] = std::string(held ? "held" : "released") + ", a second opener " +
                                  (opener                            ? "could delete it"
                                   : error == ERROR_SHARING_VIOLATION ? "refused"
                                                                      : "failed with " + std::to_string(error));
        return record(path, what, owner, list);
    };

    // The hand-over judges the registered location first; this one is administrators' own.
    const std::wstring registered = test::MakeInstallScratchFolder(L"handover-registered");
    const test::ScopedRegistration registration{registered};
    const TemporaryUninstaller first = HandOverToTemporaryUninstaller(uninstaller, registered, 0);
    const TemporaryUninstaller second = HandOverToTemporaryUninstaller(uninstaller, registered, 0);
    std::map<std::wstring, std::wstring> folders, copies;
    std::map<std::wstring, std::string> locked;
    for (const TemporaryUninstaller* copy : {&first, &second}) {
        EXPECT_EQ(copy->path.rfind(temp + L"\\KavoruSetup-", 0), 0u) << copy->path;
        EXPECT_EQ(copy->path.substr(copy->path.size() - 20), L"\\NativeUninstall.exe");
        EXPECT_TRUE(ReadFileBytes(copy->path) == ReadFileBytes(OwnExecutablePath())) << "not a copy of this program";
        EXPECT_NE(copy->processId, 0u);
        ASSERT_TRUE(copy->process);
        EXPECT_EQ(::WaitForSingleObject(copy->process.get(), 120000), static_cast<DWORD>(WAIT_OBJECT_0));
        const std::wstring folder = copy->path.substr(0, copy->path.size() - 20);
        folders[ToExtendedLengthPath(folder)] = L"O:BAG:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
        copies[ToExtendedLengthPath(copy->path)] = L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
        locked[ToExtendedLengthPath(folder)] = "held, a second opener refused";
    }
    EXPECT_NE(first.path, second.path);
    EXPECT_EQ(applied.Created(), folders) << "each folder is created with the elevated list, owned by administrators";
    EXPECT_EQ(applied.Protected(), copies) << "each copy gets the elevated owner and a protected list";
    EXPECT_EQ(whileProtecting, locked) << "the folder's lock while the copy is being made";
    // What the disk kept, on Windows (Wine makes owner and list up from the Unix file): the
    // folder's list as created, the copy's as protected.
    if (!IsWinePlatform()) {
        for (const auto& lists : {folders, copies}) {
            for (const auto& [path, list] : lists) {
                EXPECT_EQ(test::OnDiskSecurityText(path), test::kProtectedEntrySddl) << WideToUtf8(path);
            }
        }
    }
    // The folder's lock ended once the copy had started.
    EXPECT_NO_THROW(LockStagingDirectory(first.path.substr(0, first.path.size() - 20)));
}

// The copy removes the registered installation, and the registration is one per machine: a
// registered folder below one an ordinary user owns (who could rename it away and put their own in
// its place) gets no temporary uninstaller. The refusal names the folder and why, before any
// folder is made. Wine keeps no lists, so the user's folder is reported through the seam.
TEST(ElevatedRelaunch, TheElevatedUninstallerHandsNothingOverForARegistrationBelowAFolderAUserOwns) {
    const std::wstring temp = test::MakeScratchFolder(L"refused-handover-temp");
    ScopedEnvironment tempVariable{L"TEMP", temp};
    const std::wstring userFolder = test::MakeInstallScratchFolder(L"handover-users-node");
    const std::wstring installed = userFolder + L"\\Kavoru Gateway";
    test::WriteFileBytes(installed + L"\\Uninstall.exe", ReadFileBytes(OwnExecutablePath()));
    const test::ScopedRegistration registration{installed};
    std::map<std::wstring, std::wstring> reported{
        {userFolder, L"O:S-1-5-21-1-2-3-1001D:P(A;OICI;FA;;;S-1-5-21-1-2-3-1001)(A;OICI;FA;;;BA)"}};
    for (const std::wstring& level : PathLevelsFromRoot(installed)) reported.emplace(level, kProtectedInstallFolderSddl);
    const test::ReportedEntrySecurity security(reported);
    test::AppliedSecurity applied;

    EXPECT_EQ(FailureOf([&] { HandOverToTemporaryUninstaller(installed + L"\\Uninstall.exe", installed, 0); }),
              "Install directory can be changed by non-administrators through " + WideToUtf8(userFolder) +
                  " (owned by S-1-5-21-1-2-3-1001): " + WideToUtf8(installed));
    // No folder was made, so there is no copy to start.
    EXPECT_TRUE(applied.Created().empty()) << "a temporary uninstaller folder was made";
    EXPECT_TRUE(std::filesystem::is_empty(temp)) << "something was made below TEMP";
}

// Whoever owns TEMP may rename the folder the hand-over's folder sits in and put a look-alike at
// its path (Wine allows it while the folder is held; Windows does not). Before the copy is written,
// before it is protected and before it is started, the hand-over finds its folder by path again:
// a swap before any of these stops it with the line, and that step never reaches the look-alike.
TEST(ElevatedRelaunch, AFolderSwappedBehindTheHandOversLockIsNeitherFilledNorProtectedNorStarted) {
    // The seam's calls: the first checks the new lock; each later look-up reads the lock and then
    // what its path leads to, which it opened just before. A swap at call 1, 3 or 5 therefore lands
    // right before the look-up ahead of the copy, the protection or the start.
    // What reaches the look-alike is only what was done before the swap was noticed: the copy, when
    // the folder went while the look-up ahead of it had already opened the path.
    const struct {
        const char* before;
        int call;
        bool copiedThere;
    } cases[] = {{"the copy", 1, false}, {"the protection", 3, true}, {"the start", 5, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("swapped before ") + c.before);
        const std::wstring parent = test::MakeScratchFolder(L"swapped-temp");
        const std::wstring temp = parent + L"\\Temp";
        ASSERT_TRUE(::CreateDirectoryW(temp.c_str(), nullptr));
        ScopedEnvironment tempVariable{L"TEMP", temp};
        std::wstring folder;
        bool swapped = false;
        int calls = 0;
        test::AppliedSecurity applied;
        SecurityCalls& security = CurrentSecurityCalls();
        security.readHeldInformation = [&, real = security.readHeldInformation](HANDLE handle,
                                                                              BY_HANDLE_FILE_INFORMATION& information) {
            if (++calls == c.call) {
                WIN32_FIND_DATAW found{};
                const HANDLE search = ::FindFirstFileW((temp + L"\\KavoruSetup-*").c_str(), &found);
                if (search != INVALID_HANDLE_VALUE) {
                    ::FindClose(search);
                    folder = temp + L"\\" + found.cFileName;
                    swapped = ::MoveFileExW(temp.c_str(), (parent + L"\\away").c_str(), 0) &&
                              ::CreateDirectoryW(temp.c_str(), nullptr) && ::CreateDirectoryW(folder.c_str(), nullptr);
                }
            }
            return real(handle, information);
        };
        const std::string failure = FailureOf(
            [] { StartTemporaryUninstaller(L"C:\\Kavoru Gateway\\Uninstall.exe", L"C:\\Kavoru Gateway", nullptr); });
        if (!swapped) GTEST_SKIP() << "this platform keeps a folder above a held one from being renamed (Windows); Wine does not";
        EXPECT_EQ(failure, "Private staging directory is no longer at its path: " + WideToUtf8(folder));
        EXPECT_EQ(test::PathExists(folder + L"\\NativeUninstall.exe"), c.copiedThere);
        EXPECT_TRUE(applied.Protected().empty()) << "protected in the look-alike";
    }
}

TEST(ElevatedRelaunch, ADeclinedPromptIsAnOutcomeAndAnyOtherErrorAFailure) {
    // Wine never shows a prompt, so the declined case is shown on the decision alone. (A missing
    // program is not tried: the shell then shows its own error box, which nobody would close.)
    EXPECT_EQ(RelaunchOutcomeForError(ERROR_CANCELLED), RelaunchOutcome::Declined);
    EXPECT_EQ(FailureOf([] { RelaunchOutcomeForError(ERROR_FILE_NOT_FOUND); }),
              "Request Windows administrator authorization (Windows error 2)");
}

TEST(ElevatedRelaunch, RunasStartsTheProgramWithTheParameters) {
    const std::wstring name = L"KavoruRelaunchProbe" + std::to_wstring(::GetCurrentProcessId());
    // The started program stays until the test has seen it; the file lets it go.
    const std::wstring release = test::MakeScratchFolder(L"relaunch") + L"\\release";
    const RelaunchTarget target{test::TestChildPath(), L"hold-name:" + name + L" \"wait-file:" + release + L"\""};
    ASSERT_EQ(RequestElevatedRelaunch(nullptr, target), RelaunchOutcome::Started);
    bool seen = false;
    // Only a limit for a program that never starts: a started one waits for us.
    const ULONGLONG deadline = ::GetTickCount64() + 120000;
    while (!seen && ::GetTickCount64() < deadline) {
        win::UniqueHandle event(::OpenEventW(SYNCHRONIZE, FALSE, name.c_str()));
        seen = static_cast<bool>(event);
        if (!seen) ::Sleep(50);
    }
    test::WriteFileBytes(release, "");
    EXPECT_TRUE(seen) << "the started program never ran its steps";
}

}  // namespace
}  // namespace kavoru
