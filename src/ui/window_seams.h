#pragma once
// The few places where the window reaches something a test under Wine cannot produce or must not
// trigger: message boxes, the work area, the worker threads, the relaunch and the desktop shell.
// Each defaults to the real call; only tests replace them, so the shipped program behaves exactly
// as if they were not there.
#include <windows.h>

#include <functional>
#include <optional>
#include <string>

#include "config/config_snapshot.h"
#include "transaction/elevated_relaunch.h"
#include "transaction/install_worker.h"

namespace kavoru {

struct WindowSeams {
    std::function<int(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type)> messageBox;
    // A work area to use instead of the monitor's; nullopt: ask the system.
    std::function<std::optional<RECT>(HWND window)> workArea;
    std::function<void(InstallJob job)> launchInstallWorker;
    std::function<void(HWND window)> launchConfigInspection;
    std::function<bool()> isProcessElevated;
    std::function<void(const ConfigSnapshot& snapshot, std::string& pendingConfigPatch)> readConfigForm;
    std::function<RelaunchTarget(bool uninstallMode, const std::wstring& installDirectory)> prepareRelaunch;
    std::function<RelaunchOutcome(HWND owner, const RelaunchTarget& target)> requestRelaunch;
    std::function<void(const std::wstring& installDirectory)> runInInteractiveDesktop;
    // Whether a high-contrast theme is on (SPI_GETHIGHCONTRAST); Wine keeps no such setting.
    std::function<bool()> highContrastOn;
    // The signer of the installer's own valid signature, or nullopt (VerifiedSignerOfRunningImage).
    // Called on a thread of its own.
    std::function<std::optional<std::wstring>()> verifiedSigner;
};

// The seams in use; the real calls unless a test replaced them.
WindowSeams& Seams();
// The real calls.
WindowSeams RealWindowSeams();
// Puts every seam back to the real call. Only tests call it; it is a file of its own
// (window_seams_reset.cpp), so the installer's link leaves it and the copying it needs out.
void ResetSeams();

}  // namespace kavoru
