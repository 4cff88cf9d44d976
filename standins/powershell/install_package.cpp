#include "install_package.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "core/environment.h"
#include "core/failure.h"
#include "core/text_conversion.h"
#include "console_output.h"
#include "test_controls.h"
#include "data_folder.h"
#include "file_tree.h"
#include "folder_owner.h"
#include "fs/path_rules.h"
#include "gateway_apply.h"
#include "install_journal.h"
#include "installation_preset.h"
#include "payload_manifest.h"
#include "product_description.h"
#include "registration.h"
#include "reparse_guard.h"
#include "script_failure.h"

namespace standin {
namespace {

using kavoru::Utf8ToWide;
using kavoru::WideToUtf8;

constexpr wchar_t kInstalledManifest[] = L"MANIFEST-SHA256.txt";
constexpr char kUninstaller[] = "Uninstall.exe";
constexpr wchar_t kInstallationPreset[] = L"installation-preset.json";
constexpr size_t kMaxConfigurationInputBytes = 16384;

[[noreturn]] void Stop(int exitCode, const std::string& message) { throw ScriptFailure(exitCode, message); }

std::string Utf8(const std::wstring& text) { return WideToUtf8(text); }

struct ScriptParameters {
    std::wstring action;  // exactly one of the accepted spellings
    std::wstring role;    // as given; compared without regard to case
    std::wstring payload;
    std::wstring installDirectory;
    std::wstring installerExecutable;
    std::wstring bootstrap;  // the folder the script lies in
    bool gatewayConfiguration = false;
    bool requireInstallationPreset = false;
};

// Parameter binding, which PowerShell does before the script's first line runs.
ScriptParameters BindParameters(const PowerShellInvocation& invocation) {
    static const std::set<std::wstring> kKnown = {L"action", L"role", L"payload", L"installdirectory",
                                                  L"installerexecutable"};
    for (const auto& [name, value] : invocation.values) {
        if (kKnown.count(name) == 0) {
            throw PowerShellFailure("A parameter cannot be found that matches parameter name '" + Utf8(name) + "'.");
        }
    }
    std::string missing;
    for (const wchar_t* name : {L"action", L"role", L"payload"}) {
        if (invocation.values.count(name) == 0) missing += (missing.empty() ? "" : ", ") + Utf8(name);
    }
    if (!missing.empty()) {
        throw PowerShellFailure("Cannot process command because of one or more missing mandatory parameters: " + missing +
                                ".");
    }
    ScriptParameters parameters;
    parameters.action = invocation.Value(L"action");
    if (parameters.action != L"Install" && parameters.action != L"Uninstall" && parameters.action != L"Verify") {
        throw PowerShellFailure("Cannot validate argument on parameter 'Action'. The argument \"" +
                                Utf8(parameters.action) +
                                "\" does not belong to the set \"Install,Uninstall,Verify\" specified by the "
                                "ValidateSet attribute. Supply an argument that is in the set and then try the "
                                "command again.");
    }
    parameters.role = invocation.Value(L"role");
    const std::wstring role = ToLowerAscii(parameters.role);
    if (role != L"gateway" && role != L"server" && role != L"access") {
        throw PowerShellFailure("Cannot validate argument on parameter 'Role'. The argument \"" + Utf8(parameters.role) +
                                "\" does not belong to the set \"gateway,server,access\" specified by the ValidateSet "
                                "attribute. Supply an argument that is in the set and then try the command again.");
    }
    parameters.payload = invocation.Value(L"payload");
    parameters.installDirectory = invocation.Value(L"installdirectory");
    parameters.installerExecutable = invocation.Value(L"installerexecutable");
    parameters.gatewayConfiguration = invocation.HasSwitch(L"gatewayconfiguration");
    parameters.requireInstallationPreset = invocation.HasSwitch(L"requireinstallationpreset");
    const size_t lastSeparator = invocation.scriptPath.find_last_of(L"\\/");
    parameters.bootstrap = lastSeparator == std::wstring::npos ? L"." : invocation.scriptPath.substr(0, lastSeparator);
    return parameters;
}

// The machine's folders as the system knows them, as the script takes them: never from the
// environment, which the user who asked for elevation can set.
std::wstring KnownFolder(REFKNOWNFOLDERID folder) {
    if (IsEqualGUID(folder, FOLDERID_ProgramData)) {
        if (const auto own = standin::TestProgramDataFolder()) return *own;
    }
    PWSTR path = nullptr;
    const HRESULT result = ::SHGetKnownFolderPath(folder, 0, nullptr, &path);
    const std::wstring text = SUCCEEDED(result) && path != nullptr ? std::wstring(path) : std::wstring();
    ::CoTaskMemFree(path);
    if (text.empty()) Stop(kExitFailure, "Known folder not found");
    return text;
}

bool IsAbsoluteLocalPath(const std::wstring& path) {
    std::wstring rest = path;
    if (rest.rfind(L"\\\\?\\", 0) == 0) rest = rest.substr(4);
    return rest.size() >= 3 && ((rest[0] >= L'A' && rest[0] <= L'Z') || (rest[0] >= L'a' && rest[0] <= L'z')) &&
           rest[1] == L':' && rest[2] == L'\\';
}

// Same set of files as the manifest (names compared without regard to case), each with its
// digest. Returns the manifest entries.
std::vector<ManifestEntry> VerifyPayload(const ScriptParameters& parameters) {
    const std::wstring manifestPath = JoinTreePath(parameters.bootstrap, L"payload-manifest.sha256");
    WriteLine("Verifying payload against payload-manifest.sha256");
    if (!IsDirectory(parameters.payload)) {
        Stop(kExitPayloadVerification, "Payload folder not found: " + Utf8(parameters.payload));
    }
    if (!IsFile(manifestPath)) Stop(kExitPayloadVerification, "Payload manifest not found: " + Utf8(manifestPath));
    std::vector<ManifestEntry> entries =
        ParseManifest(ReadWholeFile(manifestPath), "Payload manifest", kExitPayloadVerification);

    std::map<std::string, std::string> present;  // key -> name as on disk
    for (const std::wstring& file : ListTreeFiles(parameters.payload)) present[PathKey(Utf8(file))] = Utf8(file);
    for (const ManifestEntry& entry : entries) {
        if (present.erase(PathKey(entry.path)) == 0) Stop(kExitPayloadVerification, "Payload file missing: " + entry.path);
        if (FileDigest(JoinTreePath(parameters.payload, Utf8ToWide(entry.path))) != entry.digest) {
            Stop(kExitPayloadVerification, "SHA256 mismatch for payload file: " + entry.path);
        }
        WriteLine("Verified " + entry.path);
    }
    if (!present.empty()) {
        Stop(kExitPayloadVerification, "Payload file not listed in the manifest: " + present.begin()->second);
    }
    WriteLine("Payload verified: " + std::to_string(entries.size()) + " files");
    return entries;
}

void CheckConfigurationInput(const std::string& input) {
    if (input.size() > kMaxConfigurationInputBytes) {
        Stop(kExitConfiguration, "Configuration input exceeds " + std::to_string(kMaxConfigurationInputBytes) + " bytes");
    }
    if (input.empty()) Stop(kExitConfiguration, "No configuration input was received");
}

void CheckInstallationPreset(const ScriptParameters& parameters) {
    const std::wstring path = JoinTreePath(parameters.payload, kInstallationPreset);
    if (!IsFile(path)) {
        Stop(kExitInstallation, "Installation preset is required, but the package carries no installation-preset.json");
    }
    kavoru::JsonValue preset;
    try {
        preset = ParseJsonDocument(ReadWholeFile(path));
    } catch (const std::exception&) {
        Stop(kExitInstallation, "Installation preset is not valid JSON: installation-preset.json");
    }
    const auto confirmed = preset.members.find("confirmed");
    if (preset.kind != kavoru::JsonKind::Object || confirmed == preset.members.end() ||
        confirmed->second.kind != kavoru::JsonKind::Boolean || confirmed->second.boolean == 0) {
        Stop(kExitInstallation, "Installation preset is required, but installation-preset.json is not confirmed");
    }
    // The gateway program's own rules: the script never installs a preset the program refuses.
    try {
        kavoru::gateway::CheckInstallationPreset(preset);
    } catch (const std::exception&) {
        Stop(kExitInstallation, "Installation preset is invalid: installation-preset.json");
    }
    WriteLine("Installation preset: confirmed");
}

// The gateway program's refusal text from its answer envelope, if it gave one.
std::string GatewayErrorText(const std::string& answer) {
    try {
        const kavoru::JsonValue envelope = ParseJsonDocument(answer);
        const auto error = envelope.members.find("error");
        if (error != envelope.members.end() && error->second.kind == kavoru::JsonKind::String) return error->second.text;
        return "";
    } catch (const std::exception&) {
        return "the answer was not JSON";
    }
}

// The program is started from the verified payload in the installer's locked staging folder, not
// from the install folder: the request may carry a new administrator password, and the copy in the
// install folder is only as safe as that folder.
void ApplyGatewayConfiguration(const ProductDescription& product, const std::wstring& payload, const std::string& request) {
    const std::wstring program = JoinTreePath(payload, Utf8ToWide(product.gatewayProgram));
    if (!IsFile(program)) {
        Stop(kExitConfiguration, "The installation has no " + product.gatewayProgram + " to apply the configuration");
    }
    WriteLine("Applying the gateway configuration");
    HoldAtStep("apply");
    GatewayAnswer answer;
    try {
        answer = RunGatewayApply(program, payload, request);
    } catch (const std::exception& failure) {
        // Not started or not fed: the configuration was not applied.
        Stop(kExitConfiguration, failure.what());
    }
    if (answer.timedOut) {
        Stop(kExitConfiguration, "Gateway configuration was not applied (" + product.gatewayProgram + " did not finish within " +
                                     std::to_string(kGatewayApplyTimeoutMs / 1000) + " seconds)");
    }
    if (answer.exitCode != 0) {
        Stop(kExitConfiguration, "Gateway configuration was not applied (" + product.gatewayProgram + " exit code " +
                                     std::to_string(answer.exitCode) + "): " + GatewayErrorText(answer.output));
    }
    WriteLine("Gateway configuration applied");
}

std::wstring NewRollbackFolder(const ProductDescription& product) {
    SYSTEMTIME now{};
    ::GetSystemTime(&now);
    wchar_t stamp[32];
    swprintf(stamp, 32, L"%04u%02u%02u-%02u%02u%02u", now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute,
             now.wSecond);
    // The data folder holds the administrator's password hash: made ours before anything goes in.
    const std::wstring dataFolder =
        KnownFolder(FOLDERID_ProgramData) + L"\\" + Utf8ToWide(product.dataDirectory);
    // A level another account made first is refused; the line before the refusal says whose it is.
    const auto secure = [](const std::wstring& level, const auto& check) {
        try {
            check(level);
        } catch (const std::runtime_error& refusal) {
            if (std::string_view(refusal.what()).rfind("Gateway data folder belongs to another account: ", 0) == 0) {
                WriteLine(ForeignFolderAdvice(Utf8(level), FolderOwnerText(level)));
            }
            throw;
        }
    };
    secure(dataFolder.substr(0, dataFolder.find_last_of(L'\\')),
           [](const std::wstring& level) { kavoru::gateway::SecureDataFolderParent(level); });
    secure(dataFolder, [](const std::wstring& level) { kavoru::gateway::SecureDataFolder(level); });
    // Only files this run saves may ever be put back into the installation, so the folder is a new
    // one. A failed run leaves its folder as evidence and a retry may start within the same second:
    // the next free name of that second is taken then.
    const std::wstring first = dataFolder + L"\\rollback\\" + stamp;
    std::wstring folder = first;
    for (int number = 2; IsFile(folder) || IsDirectory(folder); ++number) folder = first + L"-" + std::to_wstring(number);
    CreateFolderChain(folder);
    return folder;
}

void CreateParentFolder(const std::wstring& root, const std::string& relative) {
    const size_t slash = relative.rfind('/');
    CreateFolderChain(slash == std::string::npos ? root : JoinTreePath(root, Utf8ToWide(relative.substr(0, slash))));
}

void WriteInstalledManifest(const std::wstring& target, const std::vector<ManifestEntry>& entries) {
    // Written beside the target, flushed, then put in its place in one step: neither a failed
    // write nor a crash leaves the installation without a whole manifest.
    const std::wstring path = JoinTreePath(target, kInstalledManifest);
    const std::wstring temporary = path + L".new";
    WriteWholeFile(temporary, FormatManifest(entries));
    ReplaceOneFile(temporary, path);
}

// The server installer has no location to offer: the installer passes the folder it decided, or,
// run by other means, a description instead of a folder, and the service directory is found here,
// the registered one first so that an upgrade stays where it is.
std::wstring ServiceDirectory(const ProductDescription& product, const std::wstring& given) {
    std::wstring directory = given;
    if (!IsAbsoluteLocalPath(directory)) {
        directory = RegisteredInstallLocation(product);
        if (directory.empty()) directory = KnownFolder(FOLDERID_ProgramFiles) + L"\\Kavoru Gateway";
    }
    WriteLine("Service directory: " + Utf8(directory));
    return directory;
}

void Install(const ScriptParameters& parameters, const std::string* input) {
    const ProductDescription product = ReadProductDescription(parameters.bootstrap, kExitFailure);
    const std::wstring target = ToLowerAscii(parameters.role) == L"server"
                                    ? ServiceDirectory(product, parameters.installDirectory)
                                    : parameters.installDirectory;
    if (!IsAbsoluteLocalPath(target)) {
        Stop(kExitInvalidParameters, "Install directory must be an absolute local path: " + Utf8(target));
    }
    if (!IsFile(parameters.installerExecutable)) {
        Stop(kExitInvalidParameters, "Installer executable not found: " + Utf8(parameters.installerExecutable));
    }
    // Checked before anything changes on disk: a request that cannot be used ends the run here.
    if (input != nullptr) CheckConfigurationInput(*input);
    if (parameters.requireInstallationPreset && !standin::PresetRequirementWaived()) CheckInstallationPreset(parameters);
    const std::vector<ManifestEntry> payload = VerifyPayload(parameters);

    const std::wstring installedManifest = JoinTreePath(target, kInstalledManifest);
    std::map<std::string, ManifestEntry> previous;  // by path key
    const bool upgrading = IsFile(installedManifest);
    // A first installation that was cut off or failed without cleaning up left its journal.
    std::optional<InstallJournal> unfinished;
    if (upgrading) {
        for (const ManifestEntry& entry : ParseManifest(ReadWholeFile(installedManifest), "Installed manifest",
                                                        kExitInstallation)) {
            previous[PathKey(entry.path)] = entry;
        }
        WriteLine("Upgrading the installation in " + Utf8(target));
        // A link inside the installation would lead the copies and removals out of it; nothing is
        // changed then. Each entry is asked again right before it is acted on.
        if (const std::optional<std::wstring> link = FirstReparsePointBelow(target)) {
            Stop(kExitInstallation, "Refusing to install through a reparse point: " + Utf8(*link));
        }
    } else if (IsFile(target) ||
               (IsDirectory(target) && HasEntries(target) && !(unfinished = ReadUnfinishedInstallation(product, target)))) {
        Stop(kExitInstallation, "Existing directory is not a recognized Kavoru installation: " + Utf8(target));
    }

    // From here on every failure, also one of the platform's, is a failed installation. The
    // stand-in manages no Windows service: the test prefix has none to stop or start.
    try {
        const std::wstring rollback = NewRollbackFolder(product);
        bool createdFolder = !IsDirectory(target);
        if (unfinished) {
            WriteLine("Removing the unfinished installation in " + Utf8(target) + " and installing again");
            RemoveJournaledInstallation(target, *unfinished);
            createdFolder = unfinished->createdFolder || !IsDirectory(target);
        }
        InstallJournal journal;
        journal.createdFolder = createdFolder;
        bool registering = false;
        std::vector<std::string> created;
        std::vector<ManifestEntry> installed;
        std::set<std::string> installedKeys;
        unsigned long long sizeBytes = 0;
        WriteLine("Installing " + std::to_string(payload.size()) + " files to " + Utf8(target));
        try {
            CreateFolderChain(target);
            struct Copy {
                std::wstring source;
                std::string path;
                std::string digest;
            };
            std::vector<Copy> copies;
            for (const ManifestEntry& entry : payload) {
                copies.push_back({JoinTreePath(parameters.payload, Utf8ToWide(entry.path)), entry.path, entry.digest});
            }
            // The installer hands over a copy of itself that only administrators can change; the
            // copy placed must be that file, byte for byte.
            copies.push_back({parameters.installerExecutable, kUninstaller, FileDigest(parameters.installerExecutable)});
            if (!upgrading) {
                // Before anything else is placed: a run cut off from here on leaves a folder the
                // next run recognises.
                std::vector<std::string> placed;
                for (const Copy& copy : copies) placed.push_back(copy.path);
                placed.push_back(WideToUtf8(kInstalledManifest));
                placed.push_back(WideToUtf8(kInstalledManifest) + ".new");
                journal = PlanInstallJournal(placed, createdFolder);
                WriteInstallJournal(product, target, journal);
            }

            for (const Copy& copy : copies) {
                const std::wstring destination = JoinTreePath(target, Utf8ToWide(copy.path));
                RefuseReparsePointOnTheWay(TreeAct::Install, target, copy.path);
                CreateParentFolder(target, copy.path);
                if (CopyShouldFail(copy.path)) {
                    throw std::runtime_error(
                        kavoru::FormatWindowsError(("Copy file to " + Utf8(destination)).c_str(), ERROR_DISK_FULL));
                }
                if (IsFile(destination)) {
                    CreateParentFolder(rollback, copy.path);
                    CopyOneFile(destination, JoinTreePath(rollback, Utf8ToWide(copy.path)));
                } else {
                    created.push_back(copy.path);
                }
                CopyOneFile(copy.source, destination);
                const std::string digest = FileDigest(destination);
                if (digest != copy.digest) {
                    Stop(kExitInstallation, "SHA256 mismatch after copying: " + copy.path);
                }
                installed.push_back({digest, copy.path});
                installedKeys.insert(PathKey(copy.path));
                sizeBytes += FileSize(destination);
                if (installed.size() == (copies.size() + 1) / 2) HoldAtStep("copy");
            }

            // Files of the earlier version that this one no longer ships go, unless someone
            // changed them since they were installed.
            for (const auto& [key, entry] : previous) {
                if (installedKeys.count(key) != 0) continue;
                const std::wstring file = JoinTreePath(target, Utf8ToWide(entry.path));
                RefuseReparsePointOnTheWay(TreeAct::Install, target, entry.path);
                if (!IsFile(file)) continue;
                if (FileDigest(file) == entry.digest) {
                    CreateParentFolder(rollback, entry.path);
                    CopyOneFile(file, JoinTreePath(rollback, Utf8ToWide(entry.path)));
                    DeleteOneFile(file);
                    WriteLine("Removed file of the earlier version: " + entry.path);
                } else {
                    WriteLine("Kept modified file of the earlier version: " + entry.path);
                }
            }

            // The manifest is put back or removed with the files it describes.
            RefuseReparsePointOnTheWay(TreeAct::Install, target, WideToUtf8(kInstalledManifest));
            RefuseReparsePointOnTheWay(TreeAct::Install, target, WideToUtf8(kInstalledManifest) + ".new");
            if (IsFile(installedManifest)) {
                CopyOneFile(installedManifest, JoinTreePath(rollback, kInstalledManifest));
            } else {
                created.push_back(WideToUtf8(kInstalledManifest));
            }
            WriteInstalledManifest(target, installed);
            registering = true;
            RegisterInstallation(product, parameters.role, target, sizeBytes);
        } catch (...) {
            WriteLine("Installation failed; restoring the earlier files from " + Utf8(rollback));
            // A link found here stops the restoring: nothing is put back or removed through it.
            for (const std::string& path : created) {
                const std::wstring file = JoinTreePath(target, Utf8ToWide(path));
                RefuseReparsePointOnTheWay(TreeAct::Install, target, path);
                if (IsFile(file)) DeleteOneFile(file);
            }
            for (const std::wstring& saved : ListTreeFiles(rollback)) {
                RefuseReparsePointOnTheWay(TreeAct::Install, target, WideToUtf8(saved));
                CopyOneFile(JoinTreePath(rollback, saved), JoinTreePath(target, saved));
            }
            // A first installation leaves the folder as it found it: its folders go too, and the
            // install folder when it made it.
            if (!upgrading) {
                RemoveJournaledInstallation(target, journal);
                if (registering) RemoveRegistration(product, target);
            }
            throw;
        }
        RemoveTree(rollback);
        // Files and registration are in place: the installation is complete.
        RemoveInstallJournal(target, TreeAct::Install);

        // After registration: a configuration that fails leaves a complete installation that can
        // be repaired by running the installer again, or removed.
        if (input != nullptr) ApplyGatewayConfiguration(product, parameters.payload, *input);
        WriteLine("Installation completed: " + Utf8(target));
    } catch (const ScriptFailure&) {
        throw;
    } catch (const std::exception& failure) {
        Stop(kExitInstallation, failure.what());
    }
}

void Uninstall(const ScriptParameters& parameters) {
    const std::wstring& target = parameters.installDirectory;
    const std::wstring manifestPath = JoinTreePath(IsAbsoluteLocalPath(target) ? target : L"C:\\", kInstalledManifest);
    if (!IsAbsoluteLocalPath(target) || !IsFile(manifestPath)) {
        Stop(kExitUninstallation, "Existing directory is not a recognized Kavoru installation: " + Utf8(target));
    }
    const ProductDescription product = ReadProductDescription(parameters.bootstrap, kExitFailure);
    const std::vector<ManifestEntry> entries =
        ParseManifest(ReadWholeFile(manifestPath), "Installed manifest", kExitUninstallation);
    // A link inside the installation would lead the removal out of it, onto files the manifest
    // never meant; nothing is removed then.
    if (const std::optional<std::wstring> link = FirstReparsePointBelow(target)) {
        Stop(kExitUninstallation, "Refusing to uninstall through a reparse point: " + Utf8(*link));
    }
    try {
        size_t removed = 0;
        size_t kept = 0;
        std::map<std::string, std::string> folders;  // key -> relative folder
        for (const ManifestEntry& entry : entries) {
            for (size_t slash = entry.path.rfind('/'); slash != std::string::npos && slash > 0;
                 slash = entry.path.rfind('/', slash - 1)) {
                folders[PathKey(entry.path.substr(0, slash))] = entry.path.substr(0, slash);
            }
            const std::wstring file = JoinTreePath(target, Utf8ToWide(entry.path));
            RefuseReparsePointOnTheWay(TreeAct::Uninstall, target, entry.path);
            if (!IsFile(file)) continue;
            if (FileDigest(file) != entry.digest) {
                WriteLine("Kept modified file: " + entry.path);
                ++kept;
                continue;
            }
            DeleteOneFile(file);
            ++removed;
            if (removed == entries.size() / 2) HoldAtStep("uninstall");
        }
        // Deepest folders first, so each parent is empty when its turn comes; folders that still
        // hold something of the user's stay.
        std::vector<std::string> ordered;
        for (const auto& [key, folder] : folders) ordered.push_back(folder);
        std::stable_sort(ordered.begin(), ordered.end(),
                         [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
        for (const std::string& folder : ordered) {
            RefuseReparsePointOnTheWay(TreeAct::Uninstall, target, folder);
            RemoveEmptyFolder(JoinTreePath(target, Utf8ToWide(folder)));
        }
        HoldAtStep("removed");
        RemoveRegistration(product, target);
        // The manifest is the uninstallation's record, so it goes last: a run cut off before
        // leaves an installation that the next run completes or upgrades, one cut off after
        // leaves at most an empty folder, which a new installation takes.
        RemoveInstallJournal(target, TreeAct::Uninstall);
        RefuseReparsePointOnTheWay(TreeAct::Uninstall, target, WideToUtf8(kInstalledManifest));
        DeleteOneFile(manifestPath);
        RemoveEmptyFolder(target);
        WriteLine("Uninstallation completed: removed " + std::to_string(removed) + " files, kept " +
                  std::to_string(kept) + " modified files");
        WriteLine("Configuration and logs in " + Utf8(KnownFolder(FOLDERID_ProgramData)) + "\\" +
                  product.dataDirectory + " are kept");
    } catch (const ScriptFailure&) {
        throw;
    } catch (const std::exception& failure) {
        Stop(kExitUninstallation, failure.what());
    }
}

}  // namespace

int RunInstallPackage(const PowerShellInvocation& invocation, const std::string* input) {
    const ScriptParameters parameters = BindParameters(invocation);
    const std::wstring role = ToLowerAscii(parameters.role);
    if (parameters.gatewayConfiguration && (parameters.action != L"Install" || role != L"gateway")) {
        Stop(kExitConfiguration, "Configuration input is only accepted during a gateway installation");
    }
    if (parameters.action != L"Verify") {
        if (parameters.installDirectory.empty()) Stop(kExitInvalidParameters, "Parameter -InstallDirectory is required.");
        if (parameters.installerExecutable.empty()) {
            Stop(kExitInvalidParameters, "Parameter -InstallerExecutable is required.");
        }
    }
    WriteLine("Kavoru Gateway package: action " + Utf8(parameters.action) + ", role " + Utf8(parameters.role));
    if (parameters.action == L"Verify") {
        VerifyPayload(parameters);
    } else if (parameters.action == L"Install") {
        Install(parameters, parameters.gatewayConfiguration ? input : nullptr);
    } else {
        Uninstall(parameters);
    }
    return 0;
}

}  // namespace standin
