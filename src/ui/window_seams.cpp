#include "ui/window_seams.h"

#include "fs/staging_directory.h"
#include "transaction/config_inspection.h"
#include "transaction/image_signature.h"
#include "transaction/management_page.h"
#include "ui/config_form.h"

namespace kavoru {

WindowSeams RealWindowSeams() {
    WindowSeams seams;
    seams.messageBox = [](HWND owner, const wchar_t* text, const wchar_t* caption, UINT type) {
        return ::MessageBoxW(owner, text, caption, type);
    };
    seams.workArea = [](HWND) { return std::optional<RECT>(); };
    seams.launchInstallWorker = [](InstallJob job) { LaunchInstallWorkerThread(std::move(job)); };
    seams.launchConfigInspection = [](HWND window) { LaunchConfigInspectionThread(window); };
    seams.isProcessElevated = [] { return IsProcessElevated(); };
    seams.readConfigForm = [](const ConfigSnapshot& snapshot, std::string& patch) { ReadConfigForm(snapshot, patch); };
    seams.prepareRelaunch = [](bool uninstallMode, const std::wstring& directory) {
        return PrepareElevatedRelaunch(uninstallMode, directory);
    };
    seams.requestRelaunch = [](HWND owner, const RelaunchTarget& target) { return RequestElevatedRelaunch(owner, target); };
    seams.runInInteractiveDesktop = [](const std::wstring& directory) { RunInInteractiveDesktop(directory); };
    seams.highContrastOn = [] {
        HIGHCONTRASTW setting{};
        setting.cbSize = sizeof(setting);
        return ::SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof(setting), &setting, 0) != FALSE &&
               (setting.dwFlags & HCF_HIGHCONTRASTON) != 0;
    };
    seams.verifiedSigner = [] { return VerifiedSignerOfRunningImage(); };
    return seams;
}

WindowSeams& Seams() {
    static WindowSeams seams = RealWindowSeams();
    return seams;
}

}  // namespace kavoru
