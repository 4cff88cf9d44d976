// The PowerShell stand-in carries out the sample product's install-script contract; these tests
// hold it to that contract, through the same RunInstallScript the installer uses.
#include <gtest/gtest.h>
#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/environment.h"
#include "core/text_conversion.h"
#include "package/sha256.h"
#include "support/standin_only.h"
#include "transaction/installation_discovery.h"
#include "transaction/child_process.h"
#include "transaction/install_script.h"
#include "transaction/transaction_test_support.h"
#include "win/unique_handle.h"

namespace kavoru {
namespace {

using test::CollectingSink;
using test::kSampleProductDescription;
using test::MakeScratchFolder;
using test::PathExists;
using test::ReadFileBytes;
using test::ScopedEnvironment;
using test::TestChildPath;
using test::WriteFileBytes;

// The path carries no hive, because it serves only to build the expected uninstall message, where
// the test puts "HKLM\" in front. Lookups of the registration go through
// ReadRegisteredInstallLocation, so changing this constant alone changes one expectation and not
// what is read.
constexpr wchar_t kUninstallKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\KavoruGateway";

// A preset the gateway program would use: format, confirmation, administrator and servers.
constexpr char kConfirmedPreset[] = R"({"formatVersion":1,"confirmed":true,
  "administrator":{"username":"kavoru-admin","credential":{"algorithm":"PBKDF2-SHA256","iterations":600000,
    "salt":"02abf36d2e37a0b97ba7ec06b203e6ac","hash":"53e4fa7c623862cf01a629f419128bcdba23f0dbb89455d3fa720d49abef85ea"}},
  "servers":{"rendezvousServer":"rv.example","relayServer":"relay.example","apiServer":"api.example"}}
)";

std::string Digest(const std::string& bytes) { return Sha256Hex(bytes.data(), static_cast<uint32_t>(bytes.size())); }

// What the stand-in registered, read as the installer itself reads it.
std::optional<std::wstring> RegisteredLocation() { return ReadRegisteredInstallLocation(); }

// An extracted package as the installer leaves it in a staging directory, with an installer
// executable beside it and an install target (with a blank in its name) that does not exist yet.
class StagedPackage {
public:
    // The members below are initialised before this body runs, so the paths are ready and the
    // package's own program data folder is already set. WriteManifest must come after the four
    // payload files, since it lists what it finds on disk. The target is deliberately not created.
    StagedPackage() {
        WriteFileBytes(bootstrap + L"\\Install-Package.ps1", "# carried out by the PowerShell stand-in\r\n");
        WriteFileBytes(bootstrap + L"\\product.json", kSampleProductDescription);
        // The gateway program is the test child under another name, so that a run with a
        // configuration request starts a real program whose answer a test can steer through the
        // environment.
        WritePayloadFile(L"kavoru-gateway.exe", ReadFileBytes(TestChildPath()));
        WritePayloadFile(L"installation-preset.json", kConfirmedPreset);
        WritePayloadFile(L"Reset-Kavoru-GatewayAdmin.ps1", "param([string]$Action)\r\n");
        WritePayloadFile(L"docs\\readme.txt", "Kavoru Gateway\r\n");
        WriteManifest();
        WriteFileBytes(installer, "MZ pretend installer");
    }

    // Leaves the manifest as it was. A test that wants a valid package calls WriteManifest
    // afterwards; one that wants a package differing from its manifest does not.
    void WritePayloadFile(const std::wstring& relative, const std::string& bytes) {
        WriteFileBytes(payload + L"\\" + relative, bytes);
    }

    // One line per payload file in ordinal order: digest, two blanks, "/"-separated path.
    void WriteManifest() {
        // The directory walk has no promised order; the map supplies it by comparing paths byte by
        // byte. Capitals therefore come before small letters: "Reset-Kavoru-GatewayAdmin.ps1"
        // precedes "docs/readme.txt".
        std::map<std::string, std::string> lines;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(payload)) {
            if (!entry.is_regular_file()) continue;
            std::string relative = WideToUtf8(std::filesystem::relative(entry.path(), payload).wstring());
            // The separator is changed before the path becomes a map key, because it takes part in
            // the sorting: "/" sorts before digits and letters, while a backslash sorts after
            // digits and capitals.
            std::replace(relative.begin(), relative.end(), '\\', '/');
            lines[relative] = Digest(ReadFileBytes(entry.path().wstring()));
        }
        std::string manifest;
        for (const auto& [path, digest] : lines) manifest += digest + "  " + path + "\r\n";
        WriteFileBytes(bootstrap + L"\\payload-manifest.sha256", manifest);
    }

    // Returns the script's exit code and gathers its output in `collected`. The request is only a
    // view, so the caller's string must outlive the call. It can be run repeatedly on one package,
    // which is how the tests get upgrades and repairs over the same target.
    DWORD Run(const std::wstring& action, CollectingSink& collected, std::optional<std::string_view> request = {},
              const std::wstring& role = L"gateway") {
        // The comparison is exact. Only "Verify" drops the target and the executable; "verify" is
        // sent with both, like an installation, and it is left to the script to refuse it.
        const bool verify = action == L"Verify";
        // An uninstallation names the copy of the installer that an installation placed in the
        // target, whether or not that file exists. Every other action that needs an executable
        // names the installer beside the staging directory.
        const std::wstring executable = action == L"Uninstall" ? target + L"\\Uninstall.exe" : installer;
        return RunInstallScriptForRole(role, staging, action, verify ? L"" : target, verify ? L"" : executable,
                                       collected.sink(), request);
    }

    // The order of these members matters: each path is built from one declared above it, and C++
    // initialises members in declaration order whatever the constructor says.
    const std::wstring folder = MakeScratchFolder(L"standin");
    const std::wstring staging = folder + L"\\KavoruSetup-test";
    const std::wstring bootstrap = staging + L"\\content\\bootstrap";
    const std::wstring payload = staging + L"\\content\\payload";
    const std::wstring installer = folder + L"\\Kavoru Setup.exe";
    const std::wstring target = folder + L"\\Kavoru Gateway";
    // A data folder of its own, so that the rollback folders other tests' runs leave are not seen.
    const std::wstring programData = MakeScratchFolder(L"programdata");
    // Stays in force as long as the package lives. A test that wants another data folder has to
    // set the variable after it has made its package, or this one replaces it.
    const ScopedEnvironment ownProgramData{L"KAVORU_PS_PROGRAM_DATA", programData};
};

// Searches the joined output, so a fragment is enough. That suits text whose end a test cannot
// know, such as the rollback folder's name, and text that must appear nowhere, such as a password.
bool AnyLineContains(const CollectingSink& collected, const std::string& text) {
    return collected.joined().find(text) != std::string::npos;
}

TEST(PowerShellStandIn, VerifyChecksEveryPayloadFileAgainstTheManifest) {
    KAVORU_SKIP_WITHOUT_POWERSHELL_STANDIN();
    StagedPackage package;
    CollectingSink collected;
    EXPECT_EQ(package.Run(L"Verify", collected), 0u) << collected.joined();
    // The whole output is compared, so the order of the files is checked too. Four files are
    // counted because product.json and the manifest lie in the bootstrap folder, outside the
    // payload.
    EXPECT_EQ(collected.lines, (std::vector<std::string>{
                                   "Kavoru Gateway package: action Verify, role gateway\r\n",
                                   "Verifying payload against payload-manifest.sha256\r\n",
                                   "Verified Reset-Kavoru-GatewayAdmin.ps1\r\n",
                                   "Verified docs/readme.txt\r\n",
                                   "Verified installation-preset.json\r\n",
                                   "Verified kavoru-gateway.exe\r\n",
                                   "Payload verified: 4 files\r\n",
                               }));
}

TEST(PowerShellStandIn, VerifyFailsWithThreeOnAPayloadThatDiffersFromItsManifest) {
    KAVORU_SKIP_WITHOUT_POWERSHELL_STANDIN();
    // The damage is a plain function pointer, so the lambdas in the table can capture nothing and
    // reach the package only through their parameter.
    struct Case {
        const char* name;
        void (*damage)(StagedPackage&);
        const char* errorLine;
    };
    // The first three cases change the payload under a manifest that was right until then; the
    // last three replace the manifest and leave the payload alone.
    const Case cases[] = {
        {"changed file", [](StagedPackage& p) { p.WritePayloadFile(L"docs\\readme.txt", "tampered\r\n"); },
         "ERROR: SHA256 mismatch for payload file: docs/readme.txt\r\n"},
        {"missing file", [](StagedPackage& p) { ::DeleteFileW((p.payload + L"\\docs\\readme.txt").c_str()); },
         "ERROR: Payload file missing: docs/readme.txt\r\n"},
        {"unlisted file", [](StagedPackage& p) { p.WritePayloadFile(L"extra.dll", "MZ"); },
         "ERROR: Payload file not listed in the manifest: extra.dll\r\n"},
        {"malformed manifest",
         [](StagedPackage& p) { WriteFileBytes(p.bootstrap + L"\\payload-manifest.sha256", "abc  docs/readme.txt\r\n"); },
         "ERROR: Payload manifest line 1 is malformed\r\n"},
        {"path leaving the payload",
         [](StagedPackage& p) {
             // The 64 letters have the length of a SHA-256 digest in hex, so the line's only
             // offence is the path that climbs out of the payload.
             WriteFileBytes(p.bootstrap + L"\\payload-manifest.sha256", std::string(64, 'A') + "  ../secret.txt\r\n");
         },
         "ERROR: Payload manifest line 1 is malformed\r\n"},
        {"path listed twice in another case",
         [](StagedPackage& p) {
             WriteFileBytes(p.bootstrap + L"\\payload-manifest.sha256",
                            std::string(64, 'A') + "  docs/readme.txt\r\n" + std::string(64, 'A') + "  DOCS/readme.txt\r\n");
         },
         "ERROR: Payload manifest line 2 is malformed\r\n"},
    };
    for (const Case& test : cases) {
        // Each case gets a package of its own, because the damage stays on disk and would add to
        // the next case's.
        StagedPackage package;
        test.damage(package);
        CollectingSink collected;
        EXPECT_EQ(package.Run(L"Verify", collected), 3u) << test.name;
        EXPECT_EQ(collected.lines.back(), test.errorLine) << test.name;
    }
}

TEST(PowerShellStandIn, InstallPlacesTheProductAndRegistersItThenUninstallRemovesWhatIsUnchanged) {
    KAVORU_SKIP_WITHOUT_POWERSHELL_STANDIN();
    StagedPackage package;
    CollectingSink install;
    // Asserted rather than expected, since everything below reads the installed files.
    ASSERT_EQ(package.Run(L"Install", install), 0u) << install.joined();
    EXPECT_EQ(install.lines.back(), "Installation completed: " + WideToUtf8(package.target) + "\r\n");

    const std::wstring& target = package.target;
    EXPECT_EQ(ReadFileBytes(target + L"\\docs\\readme.txt"), "Kavoru Gateway\r\n");
    EXPECT_EQ(ReadFileBytes(target + L"\\kavoru-gateway.exe"), ReadFileBytes(TestChildPath()));
    EXPECT_EQ(ReadFileBytes(target + L"\\Uninstall.exe"), "MZ pretend installer");
    EXPECT_TRUE(PathExists(target + L"\\Reset-Kavoru-GatewayAdmin.ps1"));
    // The installed manifest has five lines: the four payload files in ordinal order, then
    // Uninstall.exe at the end, outside that order. It does not list itself.
    EXPECT_EQ(ReadFileBytes(target + L"\\MANIFEST-SHA256.txt"),
              Digest("param([string]$Action)\r\n") + "  Reset-Kavoru-GatewayAdmin.ps1\r\n" +
                  Digest("Kavoru Gateway\r\n") + "  docs/readme.txt\r\n" +
                  Digest(kConfirmedPreset) + "  installation-preset.json\r\n" +
                  Digest(ReadFileBytes(TestChildPath())) + "  kavoru-gateway.exe\r\n" +
                  Digest("MZ pretend installer") + "  Uninstall.exe\r\n");
    EXPECT_EQ(RegisteredLocation(), target);

    // A second run over a recognised installation is an upgrade.
    CollectingSink upgrade;
    // The package and its target are the same as before; only what the first run left in the
    // target makes this one an upgrade.
    ASSERT_EQ(package.Run(L"Install", upgrade), 0u) << upgrade.joined();
    EXPECT_TRUE(upgrade.contains("Upgrading the installation in " + WideToUtf8(target) + "\r\n"));

    // The edit makes the file differ from its digest in the installed manifest, so the
    // uninstallation must keep it and say so.
    WriteFileBytes(target + L"\\docs\\readme.txt", "edited by the operator\r\n");
    // No manifest line names this file. It must survive the uninstallation without being counted
    // among the kept ones.
    WriteFileBytes(target + L"\\gateway-data.json", "{}");
    CollectingSink uninstall;
    ASSERT_EQ(package.Run(L"Uninstall", uninstall), 0u) << uninstall.joined();
    EXPECT_TRUE(uninstall.contains("Kept modified file: docs/readme.txt\r\n"));
    // The counts follow the manifest's five lines: readme.txt was edited and is kept, the other
    // four go. The manifest itself is removed as well, as checked below, but is not counted.
    EXPECT_TRUE(uninstall.contains("Uninstallation completed: removed 4 files, kept 1 modified files\r\n"))
        << uninstall.joined();
    EXPECT_TRUE(uninstall.contains("Removed the registration HKLM\\" + WideToUtf8(kUninstallKey) + "\r\n"));
    EXPECT_TRUE(PathExists(target + L"\\docs\\readme.txt"));
    EXPECT_TRUE(PathExists(target + L"\\gateway-data.json"));
    for (const wchar_t* removed : {L"kavoru-gateway.exe", L"Uninstall.exe", L"Reset-Kavoru-GatewayAdmin.ps1",
                                   L"installation-preset.json", L"MANIFEST-SHA256.txt"}) {
        EXPECT_FALSE(PathExists(target + L"\\" + removed)) << WideToUtf8(removed);
    }
    // The registration goes even though the target still holds the edited file and the data file.
    EXPECT_EQ(RegisteredLocation(), std::nullopt);
}

TEST(PowerShellStandIn, InstallHandsTheConfigurationToTheGatewayProgramAndKeepsItNowhereElse) {
    KAVORU_SKIP_WITHOUT_POWERSHELL_STANDIN();
    StagedPackage package;
    const std::string secret = "Adm1n-Secret-Passw0rd";
    // The raw string's closing and reopening around the secret yields
    // {"version":1,"administratorPassword":"Adm1n-Secret-Passw0rd"}.
    const std::string request = R"({"version":1,"administratorPassword":")" + secret + R"("})";
    CollectingSink collected;
    ASSERT_EQ(package.Run(L"Install", collected, request), 0u) << collected.joined();
    EXPECT_TRUE(collected.contains("Applying the gateway configuration\r\n"));
    EXPECT_TRUE(collected.contains("Gateway configuration applied\r\n"));
    EXPECT_FALSE(AnyLineContains(collected, secret));
    // The package's folder holds both the staging directory and the target, so one walk covers
    // request files left in either of them as well as the installed files.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(package.folder)) {
        if (entry.is_regular_file()) {
            EXPECT_EQ(ReadFileBytes(entry.path().wstring()).find(secret), std::string::npos) << entry.path();
        }
    }
    // The registration lies outside the scratch folder, so the test has to take it away itself or
    // later tests would find it.
    CollectingSink uninstall;
    EXPECT_EQ(package.Run(L"Uninstall", uninstall), 0u);
}

TEST(PowerShellStandIn, AGatewayProgramThatRefusesTheConfigurationFailsTheInstallWithFive) {
    KAVORU_SKIP_WITHOUT_POWERSHELL_STANDIN();
    StagedPackage package;
    // The payload's gateway program (the test child) then answers with the size it received.
    ScopedEnvironment refuse{L"KAVORU_TEST_CHILD_APPLY_EXIT", L"1"};
    // This text is 13 bytes long, so the expected error ends in "configuration received: 13
    // bytes", which shows that the whole request reached the program.
    const std::string request = R"({"version":1})";
    CollectingSink collected;
    // The script reports 5 for a configuration that was not applied; the program's own exit code,
    // 1, appears only in the error text.
    EXPECT_EQ(package.Run(L"Install", collected, request), 5u);
    EXPECT_EQ(collected.lines.back(), "ERROR: Gateway configuration was not applied (kavoru-gateway.exe exit code 1): "
                                      "configuration received: " +
                                          std::to_string(request.size()) + " bytes\r\n");
    // The files are in place and registered: the installation can be repaired or removed.
    EXPECT_EQ(RegisteredLocation(), package.target);
    CollectingSink uninstall;
    EXPECT_EQ(package.Run(L"Uninstall", uninstall), 0u) << uninstall.joined();
}

// Ends every PowerShell (the stand-in) this process started, as a deployment tool's time-out
// ends a process tree.
void EndChildPowerShells() {
    win::UniqueHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless the structure's size is filled in beforehand.
    entry.dwSize = sizeof(entry);
    for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more; more = ::Process32NextW(snapshot.get(), &entry)) {
        if (entry.th32ParentProcessID != ::GetCurrentProcessId() || _wcsicmp(entry.szExeFile, L"powershell.exe") != 0) {
            continue;
        }
        // A process in the snapshot may have ended by now. Opening it then fails, and there is
        // nothing left to end.
        win::UniqueHandle process(::OpenProcess(PROCESS_TERMINATE, FALSE, entry.th32ProcessID));
        if (process) ::TerminateProcess(process.get(), 1);
    }
}

// Runs the action held at the stand-in's step and ends the run there from outside. A run that
// never reaches the step is released after a minute and fails the test.
DWORD RunCutOffAt(StagedPackage& package, const std::wstring& action, const std::wstring& step) {
    // The step is part of both names, so that one package can be cut off at "copy" and later at
    // "uninstall". Holding twice at the same step would find the first run's file and act before
    // the second run had got there.
    const std::wstring held = package.folder + L"\\held-at-" + step;
    const std::wstring release = package.folder + L"\\release-" + step;
    // These variables must be set before the run starts, because the child process takes its
    // environment at that moment.
    ScopedEnvironment holdAt{L"KAVORU_PS_HOLD_AT", step};
    ScopedEnvironment heldFile{L"KAVORU_PS_HELD_FILE", held};
    ScopedEnvironment releaseFile{L"KAVORU_PS_RELEASE_FILE", release};
    // Written by the helper thread and read here only after join(), which orders the two accesses;
    // no atomic is needed.
    bool reached = false;
    // Run blocks until the script has ended, so the watching and the ending have to happen on
    // another thread.
    std::thread ender([&] {
        // Looks up to 3000 times, 20 ms apart, which makes about a minute. The assignment inside
        // the condition keeps the last answer, so `reached` is true exactly when the file was
        // seen.
        for (int waited = 0; waited < 3000 && !(reached = PathExists(held)); ++waited) ::Sleep(20);
        if (reached) {
            EndChildPowerShells();
        } else {
            WriteFileBytes(release, "");
        }
    });
    CollectingSink collected;
    const DWORD code = package.Run(action, collected);
    ender.join();
    EXPECT_TRUE(reached) << "the run never held at " << WideToUtf8(step) << ": " << collected.joined();
    return code;
}

TEST(PowerShellStandIn, AFirstInstallationCutOffDuringTheCopyIsStartedAgainByTheNextRun) {
    KAVORU_SKIP_WITHOUT_POWERSHELL_STANDIN();
    StagedPackage package;
    const std::wstring& target = package.target;
    RunCutOffAt(package, L"Install", L"copy");
    // The journal is what lets the next run tell its own unfinished work from a stranger's folder.
    // At this point neither the installed manifest nor the registration exists to do so.
    ASSERT_TRUE(PathExists(target + L"\\KAVORU-SETUP-JOURNAL.txt"));
    EXPECT_FALSE(PathExists(target + L"\\MANIFEST-SHA256.txt"));
    EXPECT_EQ(RegisteredLocation(), std::nullopt);

    // Anything the journal does not name makes the folder somebody else's again.
    WriteFileBytes(target + L"\\docs\\someone-elses.txt", "keep me");
    CollectingSink refused;
    // The refusal must leave the journal in place too: the same target is recognised again below,
    // once the extra file is gone.
    EXPECT_EQ(package.Run(L"Install", refused), 4u);
    EXPECT_EQ(refused.lines.back(), "ERROR: Existing directory is not a recognized Kavoru installation: " +
                                        WideToUtf8(target) + "\r\n");
    EXPECT_EQ(ReadFileBytes(target + L"\\docs\\someone-elses.txt"), "keep me");
    ::DeleteFileW((target + L"\\docs\\someone-elses.txt").c_str());

    CollectingSink again;
    ASSERT_EQ(package.Run(L"Install", again), 0u) << again.joined();
    EXPECT_TRUE(again.contains("Removing the unfinished installation in " + WideToUtf8(target) +
                               " and installing again\r\n"))
        << again.joined();
    // A journal left behind would mark a finished installation as unfinished.
    EXPECT_FALSE(PathExists(target + L"\\KAVORU-SETUP-JOURNAL.txt"));
    EXPECT_EQ(RegisteredLocation(), target);
    EXPECT_EQ(ReadFileBytes(target + L"\\docs\\readme.txt"), "Kavoru Gateway\r\n");

    // An uninstallation cut off half-way is completed by the next installation, as an upgrade.
    RunCutOffAt(package, L"Uninstall", L"uninstall");
    CollectingSink upgrade;
    ASSERT_EQ(package.Run(L"Install", upgrade), 0u) << upgrade.joined();
    EXPECT_TRUE(upgrade.contains("Upgrading the installation in " + WideToUtf8(target) + "\r\n"));
    EXPECT_EQ(RegisteredLocation(), target);
    CollectingSink uninstall;
    EXPECT_EQ(package.Run(L"Uninstall", uninstall), 0u) << uninstall.joined();
    // Nothing here was edited or added, so the folder itself goes; in the earlier test the kept
    // files hold it in place.
    EXPECT_FALSE(PathExists(target));
}

// A first installation that fails leaves the install folder as it found it: gone when the run
// made it, empty when it was there and empty; the next run then installs.
TEST(PowerShellStandIn, AFailedFirstInstallationRemovesTheFoldersItCreated) {
    KAVORU_SKIP_WITHOUT_POWERSHELL_STANDIN();
    for (const bool folderWasThere : {false, true}) {
        StagedPackage package;
        const std::wstring& target = package.target;
        if (folderWasThere) std::filesystem::create_directories(target);
        {
            // The path is written as in the manifest, with "/". The variable lasts only for this
            // block, so the second run below copies normally.
            ScopedEnvironment failCopy{L"KAVORU_PS_FAIL_COPY", L"docs/readme.txt"};
            CollectingSink failed;
            EXPECT_EQ(package.Run(L"Install", failed), 4u);
            // The copy error has to stay the last line although the rollback reports as well,
            // since the last line is what these tests take as the reason for a failure.
            EXPECT_EQ(failed.lines.back(), "ERROR: Copy file to \\\\?\\" + WideToUtf8(target) +
                                               "\\docs\\readme.txt (Windows error 112)\r\n");
            EXPECT_TRUE(AnyLineContains(failed, "Installation failed; restoring the earlier files from ")) << failed.joined();
        }
        // The folder's state before the run is the expectation: false gives a folder made and
        // removed again, true a folder that stays and is empty.
        EXPECT_EQ(PathExists(target), folderWasThere);
        if (folderWasThere) {
            EXPECT_TRUE(std::filesystem::is_empty(target));
        }
        EXPECT_EQ(RegisteredLocation(), std::nullopt);

        // At once, most likely within the same second: the failed run's rollback folder, kept as
        // evidence, does not stand in its way.
        CollectingSink again;
        // The same target is used again, so this also fails if the first run left a file or a
        // registration that makes the folder unrecognisable.
        ASSERT_EQ(package.Run(L"Install", again), 0u) << again.joined();
        CollectingSink uninstall;
        EXPECT_EQ(package.Run(L"Uninstall", uninstall), 0u) << uninstall.joined();
    }
}

TEST(PowerShellStandIn, UpgradeRemovesUnchangedFilesTheNewVersionNoLongerShips) {
    KAVORU_SKIP_WITHOUT_POWERSHELL_STANDIN();
    StagedPackage package;
    package.WritePayloadFile(L"docs\\old-notes.txt", "old notes\r\n");
    package.WritePayloadFile(L"docs\\changed-notes.txt", "changed notes\r\n");
    package.WriteManifest();
    CollectingSink first;
    ASSERT_EQ(package.Run(L"Install", first), 0u) << first.joined();

    ::DeleteFileW((package.payload + L"\\docs\\old-notes.txt").c_str());
    ::DeleteFileW((package.payload + L"\\docs\\changed-notes.txt").c_str());
    package.WriteManifest();
    // Edited after the first installation, so it no longer has the digest recorded for it. Its
    // neighbour old-notes.txt still does, and that difference decides which of the two dropped
    // files the upgrade may remove.
    WriteFileBytes(package.target + L"\\docs\\changed-notes.txt", "the operator's notes\r\n");
    CollectingSink upgrade;
    ASSERT_EQ(package.Run(L"Install", upgrade), 0u) << upgrade.joined();
    EXPECT_TRUE(upgrade.contains("Upgrading the installation in " + WideToUtf8(package.target) + "\r\n"));
    EXPECT_TRUE(upgrade.contains("Removed file of the earlier version: docs/old-notes.txt\r\n"));
    EXPECT_TRUE(upgrade.contains("Kept modified file of the earlier version: docs/changed-notes.txt\r\n"));
    EXPECT_FALSE(PathExists(package.target + L"\\docs\\old-notes.txt"));
    EXPECT_EQ(ReadFileBytes(package.target + L"\\docs\\changed-notes.txt"), "the operator's notes\r\n");

    CollectingSink uninstall;
    EXPECT_EQ(package.Run(L"Uninstall", uninstall), 0u);
}

TEST(PowerShellStandIn, InstallRefusesWhatTheProductContractForbids) {
    KAVORU_SKIP_WITHOUT_POWERSHELL_STANDIN();
    {
        // The manifest is rewritten after the preset is deleted, so the payload verifies and the
        // refusal comes from the missing preset, with 4, rather than from verification, with 3.
        StagedPackage package;
        ::DeleteFileW((package.payload + L"\\installation-preset.json").c_str());
        package.WriteManifest();
        CollectingSink collected;
        EXPECT_EQ(package.Run(L"Install", collected), 4u);
        EXPECT_EQ(collected.lines.back(),
                  "ERROR: Installation preset is required, but the package carries no installation-preset.json\r\n");
        EXPECT_FALSE(PathExists(package.target));

        // A confirmed preset that the gateway program would refuse is refused here as well.
        const auto altered = [](const std::string& from, const std::string& to) {
            // Replaces the first occurrence in the good preset, so that each case breaks one rule.
            // The searched text must occur there exactly as written, or replace() throws because
            // find() returned npos.
            std::string preset = kConfirmedPreset;
            preset.replace(preset.find(from), from.size(), to);
            return preset;
        };
        const std::string invalid = "Installation preset is invalid: installation-preset.json";
        for (const auto& [preset, error] : std::vector<std::pair<std::string, std::string>>{
                 {"{\"confirmed\":false}", "installation-preset.json is not confirmed"},
                 {altered("\"confirmed\":true", "\"confirmed\":1"), "installation-preset.json is not confirmed"},
                 {"{\"confirmed\":true,}", "Installation preset is not valid JSON: installation-preset.json"},
                 {"{\"formatVersion\":1,\"confirmed\":true}", invalid},
                 {altered("\"formatVersion\":1", "\"formatVersion\":2"), invalid},
                 {altered("\"username\":\"kavoru-admin\"", "\"username\":\"\""), invalid},
                 {altered("PBKDF2-SHA256", "MD5"), invalid},
                 {altered("600000", "1000"), invalid},
                 {altered("02abf36d", "02ABF36D"), invalid},
                 {altered("\"hash\":\"53e4", "\"hash\":\"53e"), invalid},
                 {altered("\"relayServer\":\"relay.example\",", ""), invalid},
                 {altered("api.example", "api\\u0007example"), invalid}}) {
            package.WritePayloadFile(L"installation-preset.json", preset);
            package.WriteManifest();
            CollectingSink refused;
            EXPECT_EQ(package.Run(L"Install", refused), 4u);
            EXPECT_NE(refused.lines.back().find(error), std::string::npos) << refused.lines.back();
        }
        ::DeleteFileW((package.payload + L"\\installation-preset.json").c_str());
        package.WriteManifest();

        // Only the gateway role asks for the preset.
        CollectingSink server;
        // The payload has no preset at this point, and the earlier refusals must have left no
        // folder behind for this installation to stumble over.
        EXPECT_EQ(package.Run(L"Install", server, std::nullopt, L"server"), 0u) << server.joined();
        CollectingSink uninstall;
        // Run falls back to the gateway role here, so an uninstallation does not depend on the
        // role that installed the files.
        EXPECT_EQ(package.Run(L"Uninstall", uninstall), 0u);
    }
    {
        StagedPackage package;
        WriteFileBytes(package.target + L"\\someone-elses.txt", "keep me");
        CollectingSink collected;
        EXPECT_EQ(package.Run(L"Install", collected), 4u);
        EXPECT_EQ(collected.lines.back(), "ERROR: Existing directory is not a recognized Kavoru installation: " +
                                              WideToUtf8(package.target) + "\r\n");
        EXPECT_EQ(ReadFileBytes(package.target + L"\\someone-elses.txt"), "keep me");
        EXPECT_FALSE(PathExists(package.target + L"\\kavoru-gateway.exe"));

        CollectingSink uninstall;
        // The text is the same as for the installation, but each action has its own exit code: 4
        // for installing, 6 for uninstalling.
        EXPECT_EQ(package.Run(L"Uninstall", uninstall), 6u);
        EXPECT_EQ(uninstall.lines.back(), "ERROR: Existing directory is not a recognized Kavoru installation: " +
                                              WideToUtf8(package.target) + "\r\n");
        EXPECT_EQ(ReadFileBytes(package.target + L"\\someone-elses.txt"), "keep me");
    }
    {
        // A folder holding only an empty folder is somebody's too.
        StagedPackage package;
        std::filesystem::create_directories(package.target + L"\\empty");
        CollectingSink collected;
        // The counterpart of the failed-installation test, where a target that exists and is
        // completely empty is accepted.
        EXPECT_EQ(package.Run(L"Install", collected), 4u);
        EXPECT_EQ(collected.lines.back(), "ERROR: Existing directory is not a recognized Kavoru installation: " +
                                              WideToUtf8(package.target) + "\r\n");
    }
}

// The gateway's data folder holds the administrator's password hash: a link planted in its place
// is refused before the install places anything through it.
TEST(PowerShellStandIn, InstallRefusesAGatewayDataFolderThatIsALink) {
    KAVORU_SKIP_WITHOUT_POWERSHELL_STANDIN();
    const std::wstring programData = MakeScratchFolder(L"programdata");
    const std::wstring elsewhere = MakeScratchFolder(L"elsewhere");
    // Written only to bring the parent folder into being, so that the link can be made inside it.
    WriteFileBytes(programData + L"\\Kavoru\\placeholder.txt", "");
    ASSERT_TRUE(test::MakeDirectoryLink(elsewhere, programData + L"\\Kavoru\\Gateway"));
    StagedPackage package;
    // Has to follow the package, whose own variable of the same name would otherwise win and hide
    // the planted link from the run.
    ScopedEnvironment redirected(L"KAVORU_PS_PROGRAM_DATA", programData);
    CollectingSink collected;
    EXPECT_EQ(package.Run(L"Install", collected), 4u);
    EXPECT_EQ(collected.lines.back(), "ERROR: Gateway data folder is not a plain folder: " +
                                          WideToUtf8(programData) + "\\Kavoru\\Gateway\r\n");
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere)) << "something was placed through the link";
}

// A link inside the installation leads outside it: the manifest below names a file through it,
// and nothing at all is removed.
TEST(PowerShellStandIn, UninstallRefusesALinkBelowTheInstallation) {
    KAVORU_SKIP_WITHOUT_POWERSHELL_STANDIN();
    StagedPackage package;
    CollectingSink install;
    ASSERT_EQ(package.Run(L"Install", install), 0u) << install.joined();
    const std::wstring elsewhere = MakeScratchFolder(L"adminonly");
    WriteFileBytes(elsewhere + L"\\victim.txt", "not the installation's\r\n");
    ASSERT_TRUE(test::MakeDirectoryLink(elsewhere, package.target + L"\\docs\\link"));
    const std::string manifest = ReadFileBytes(package.target + L"\\MANIFEST-SHA256.txt");
    // The added line carries the true digest of victim.txt, so comparing contents would approve
    // the removal. Only noticing the link can prevent it.
    WriteFileBytes(package.target + L"\\MANIFEST-SHA256.txt",
                   manifest + Digest("not the installation's\r\n") + "  docs/link/victim.txt\r\n");

    CollectingSink uninstall;
    EXPECT_EQ(package.Run(L"Uninstall", uninstall), 6u);
    EXPECT_EQ(uninstall.lines.back(), "ERROR: Refusing to uninstall through a reparse point: docs/link\r\n");
    EXPECT_TRUE(PathExists(elsewhere + L"\\victim.txt"));
    // The installation's own files are checked too, because the refusal has to come before the
    // first removal and not when the linked entry's turn arrives.
    EXPECT_TRUE(PathExists(package.target + L"\\kavoru-gateway.exe"));
    EXPECT_EQ(RegisteredLocation(), package.target);
    // The refused uninstallation keeps the registration, so the test removes it for the tests that
    // follow.
    test::ScopedRegistration::Remove();
}

// Runs the action held at the stand-in's step, calls `whileHeld` there and lets the run go on.
DWORD RunHeldAt(StagedPackage& package, const std::wstring& action, const std::wstring& step,
                const std::function<void()>& whileHeld, CollectingSink& collected) {
    const std::wstring held = package.folder + L"\\held-at-" + step;
    const std::wstring release = package.folder + L"\\release-" + step;
    ScopedEnvironment holdAt{L"KAVORU_PS_HOLD_AT", step};
    ScopedEnvironment heldFile{L"KAVORU_PS_HELD_FILE", held};
    ScopedEnvironment releaseFile{L"KAVORU_PS_RELEASE_FILE", release};
    bool reached = false;
    std::thread helper([&] {
        for (int waited = 0; waited < 3000 && !(reached = PathExists(held)); ++waited) ::Sleep(20);
        // Runs on the helper thread while this one is still inside Run, so the callback must leave
        // `collected` alone. A failed ASSERT in it ends only the callback, and the release below
        // still follows.
        if (reached) whileHeld();
        // Written whether or not the step was reached, so that a late hold is let go as well and
        // Run can return.
        WriteFileBytes(release, "");
    });
    const DWORD code = package.Run(action, collected);
    // The thread uses this function's locals by reference, so it must have ended before they go,
    // and before `reached` is read.
    helper.join();
    EXPECT_TRUE(reached) << "the run never held at " << WideToUtf8(step) << ": " << collected.joined();
    return code;
}

// The up-front look finds no link; one made after it (on Windows an oplock on a file of the user's
// gives that moment) must not lead a later copy or removal out of the installation: each entry is
// asked again right before it is acted on.
TEST(PowerShellStandIn, ALinkMadeAfterTheFirstLookLeadsNothingOutOfTheInstallation) {
    KAVORU_SKIP_WITHOUT_POWERSHELL_STANDIN();
    struct Case {
        const char* what;
        const wchar_t* action;
        const wchar_t* step;
        bool installedFirst;
        const wchar_t* folder;       // becomes a link to the user's folder while the run is held
        const wchar_t* file;         // a file of the installation's name in the user's folder
        const char* outsideContent;  // what that file holds
        const wchar_t* failCopy;     // a copy the stand-in fails after the hold, or nothing
        DWORD exitCode;
        const char* refusal;
    };
    const Case cases[] = {
        // A folder whose turn comes after the hold: the upgrade's copy would overwrite the file.
        {"an upgrade's copies", L"Install", L"copy", true, L"web", L"app.js", "mine\r\n", nullptr, 4u,
         "Refusing to install through a reparse point: web"},
        // The removal would take the user's file for the installed one (same content).
        {"an uninstallation", L"Uninstall", L"uninstall", true, L"web", L"app.js", "app\r\n", nullptr, 6u,
         "Refusing to uninstall through a reparse point: web"},
        // A folder copied before the hold: the failed run's rollback would remove the file it created.
        {"the rollback of a failed first installation", L"Install", L"copy", false, L"docs", L"readme.txt",
         "Kavoru Gateway\r\n", L"web/app.js", 4u, "Refusing to install through a reparse point: docs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StagedPackage package;
        // In copy order and in the manifest's, web comes after the stand-in's hold (half the files).
        package.WritePayloadFile(L"web\\app.js", "app\r\n");
        package.WriteManifest();
        // The upgrade and the uninstallation need something to work on; the rollback case must
        // start without an installation, so that docs is a folder the failing run created itself.
        if (c.installedFirst) {
            CollectingSink first;
            ASSERT_EQ(package.Run(L"Install", first), 0u) << first.joined();
        }
        const std::wstring outside = MakeScratchFolder(L"outside");
        const std::wstring outsideFile = outside + L"\\" + c.file;
        WriteFileBytes(outsideFile, c.outsideContent);
        // In the rollback case the copy of web/app.js fails after the hold. That failure starts
        // the rollback, which then meets the link at docs, and the refusal has to be the last line
        // instead of the copy error.
        const ScopedEnvironment failCopy{L"KAVORU_PS_FAIL_COPY", c.failCopy != nullptr ? c.failCopy : L""};
        CollectingSink collected;
        const DWORD code = RunHeldAt(
            package, c.action, c.step,
            [&] {
                // The real folder has to go first, because the link takes its name. From then on
                // docs\readme.txt or web\app.js in the target leads to the file in the outside
                // folder.
                std::filesystem::remove_all(std::filesystem::path(package.target) / c.folder);
                ASSERT_TRUE(test::MakeDirectoryLink(outside, package.target + L"\\" + c.folder));
            },
            collected);
        EXPECT_EQ(code, c.exitCode) << collected.joined();
        EXPECT_EQ(collected.lines.back(), std::string("ERROR: ") + c.refusal + "\r\n") << collected.joined();
        EXPECT_TRUE(PathExists(outsideFile));
        // Read only if it is there, so that a removed file shows up as the one failure above.
        if (PathExists(outsideFile)) EXPECT_EQ(ReadFileBytes(outsideFile), c.outsideContent);
        // The refused upgrade and uninstallation leave the earlier registration behind, which
        // would otherwise carry over into the next case.
        test::ScopedRegistration::Remove();
    }
}

TEST(PowerShellStandIn, BindsTheActionCaseSensitivelyLikeTheScript) {
    KAVORU_SKIP_WITHOUT_POWERSHELL_STANDIN();
    StagedPackage package;
    CollectingSink collected;
    // Run treats this as an action other than "Verify" and passes the target and the installer, so
    // the arguments would do for an installation. The refusal must come from the action's name
    // alone, and nothing may be placed.
    EXPECT_EQ(package.Run(L"verify", collected), 1u);
    // back() on an empty vector is undefined, so the test stops here if there was no output.
    ASSERT_FALSE(collected.lines.empty());
    // rfind with position 0 can match only at the start, so this compares the beginning of the
    // message and leaves the rest open.
    EXPECT_EQ(collected.lines.back().rfind("Cannot validate argument on parameter 'Action'. The argument \"verify\"", 0),
              0u)
        << collected.lines.back();
    EXPECT_FALSE(PathExists(package.target));
}

TEST(PowerShellStandIn, OpenSetupOfTheManagementHelperIsRecorded) {
    KAVORU_SKIP_WITHOUT_POWERSHELL_STANDIN();
    const std::wstring helper = MakeScratchFolder(L"open-setup") + L"\\Reset-Kavoru-GatewayAdmin.ps1";
    WriteFileBytes(helper, "param([string]$Action)\r\n");
    const std::wstring log = ReadEnvironmentVariable(L"TEMP") + L"\\kavoru-powershell-standin.log";
    // The log lies in the TEMP folder and outlives single runs, so its earlier content is kept for
    // comparison. Nothing else may write to it until it is read again.
    const std::string before = PathExists(log) ? ReadFileBytes(log) : std::string();
    const std::wstring systemRoot = ReadEnvironmentVariable(L"SystemRoot");
    CollectingSink collected;
    // Starts PowerShell directly, without the install script's wrapper, because the helper is a
    // script of its own with its own -Action.
    EXPECT_EQ(RunChildProcess(SystemPowerShellPath(systemRoot),
                              {L"-NoLogo", L"-NoProfile", L"-WindowStyle", L"Hidden", L"-ExecutionPolicy", L"Bypass",
                               L"-File", helper, L"-Action", L"OpenSetup"},
                              systemRoot, collected.sink(), std::nullopt, nullptr, kChildTimeoutMs),
              0u)
        << collected.joined();
    const std::string after = ReadFileBytes(log);
    // substr throws when its start lies beyond the end, so a log that has shrunk stops the test
    // here.
    ASSERT_GE(after.size(), before.size());
    EXPECT_EQ(after.substr(before.size()), "OpenSetup " + WideToUtf8(helper) + "\r\n");
}

TEST(PowerShellStandIn, MisbehavesAsTheTestAsks) {
    KAVORU_SKIP_WITHOUT_POWERSHELL_STANDIN();
    StagedPackage package;
    {
        ScopedEnvironment trailing{L"KAVORU_PS_TRAILING_TEXT", L"last words"};
        CollectingSink collected;
        EXPECT_EQ(package.Run(L"Verify", collected), 0u);
        // The text has no line break at its end and must still arrive, as a last line of its own.
        EXPECT_EQ(collected.lines.back(), "last words");
    }
    {
        ScopedEnvironment grandchild{L"KAVORU_PS_GRANDCHILD_MS", L"1000"};
        ScopedEnvironment silence{L"KAVORU_PS_SILENCE_MS", L"300"};
        CollectingSink collected;
        EXPECT_EQ(package.Run(L"Verify", collected), 0u);
        EXPECT_EQ(collected.lines.back(), "grandchild released output\r\n");
    }
    {
        // Limits the simulated failure to one action: with all three variables set, Verify must
        // still succeed and only Install fail. An installer that verifies first can thus be taken
        // as far as the installation step.
        ScopedEnvironment onlyInstall{L"KAVORU_PS_ONLY_ACTION", L"Install"};
        ScopedEnvironment exitCode{L"KAVORU_PS_EXIT_CODE", L"9"};
        ScopedEnvironment errorText{L"KAVORU_PS_ERROR_TEXT", L"Simulated install failure"};
        CollectingSink verify;
        EXPECT_EQ(package.Run(L"Verify", verify), 0u);
        CollectingSink install;
        EXPECT_EQ(package.Run(L"Install", install), 9u);
        // The given text is the entire output, without even the opening line that names the
        // action, so the simulated failure happens before any of the real work.
        EXPECT_EQ(install.lines, (std::vector<std::string>{"Simulated install failure\r\n"}));
        EXPECT_FALSE(PathExists(package.target));
    }
}

}  // namespace
}  // namespace kavoru
