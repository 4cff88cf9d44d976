#include "ui/config_inspection_start.h"

#include "core/failure.h"
#include "core/launch_settings.h"
#include "ui/installer_ui_state.h"
#include "ui/main_window.h"
#include "ui/window_seams.h"

namespace kavoru {

void StartConfigInspection() {
    InstallerUiState& state = UiState();
    if (state.busy.load()) return;
    if (!CurrentLaunchSettings().elevatedInstance || !Seams().isProcessElevated()) {
        Fail("Windows administrator authorization is required before configuration");
    }
    state.busy.exchange(true);
    const WindowControls& c = Controls();
    ::EnableWindow(c.primaryButton, FALSE);
    ::EnableWindow(c.cancelButton, FALSE);
    ::SetWindowTextW(c.statusLabel, L"正在检查安装与配置…");
    ::SetWindowTextW(c.primaryButton, L"正在检查…");
    // The bar stands still while inspecting (no timer runs), so it must be painted once now.
    InvalidateBusyBand();
    try {
        Seams().launchConfigInspection(c.mainWindow);
    } catch (...) {
        // No worker will ever clear it: the window must stay usable and closable.
        state.busy.exchange(false);
        throw;
    }
}

}  // namespace kavoru
