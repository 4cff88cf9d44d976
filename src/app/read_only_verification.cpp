#include "app/read_only_verification.h"

#include <windows.h>

#include "core/environment.h"
#include "core/failure.h"
#include "core/log_sink.h"
#include "fs/path_rules.h"
#include "fs/path_status.h"
#include "package/payload_extraction.h"
#include "transaction/install_script.h"

namespace kavoru {

std::wstring PrepareVerificationOutput(const LaunchSettings& settings, const std::wstring& outputFolder) {
    // --directory and --output are harmless here; anything that would install or uninstall is not.
    if (settings.elevatedInstance || settings.uninstallMode || settings.waitParentProcessId != 0 ||
        !settings.originalUninstallerPath.empty()) {
        Fail("Read-only verification cannot install or uninstall");
    }
    const std::wstring folder = ResolveInstallerPath(outputFolder.empty() ? ReadEnvironmentVariable(L"TEMP") : outputFolder);
    const std::optional<DWORD> attributes = ReadPathAttributes(ToExtendedLengthPath(folder));
    if (!attributes || (*attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        Fail("Verification output parent must already exist");
    }
    return folder;
}

int RunReadOnlyVerification(const LaunchSettings& settings, const std::wstring& outputFolder) {
    const std::wstring parent = PrepareVerificationOutput(settings, outputFolder);
    const LogSink sink = StandardOutputSink();
    StagingDirectory staging = ExtractEmbeddedPackage(parent, sink);
    const uint32_t result = RunInstallScript(staging.path, L"Verify", L"", L"", sink, std::nullopt);
    if (result == 0) sink(std::string("KAVORU_NATIVE_INSTALLER_VERIFIED role=") + InstallerRole() + "\n");
    // The staging directory stays on disk as evidence; only the lock is released.
    return static_cast<int>(result);
}

}  // namespace kavoru
