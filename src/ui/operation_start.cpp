#include "ui/operation_start.h"

#include <exception>
#include <string>

#include "config/secret_wipe.h"
#include "core/installer_role.h"
#include "core/launch_settings.h"
#include "core/text_conversion.h"
#include "transaction/config_inspection.h"
#include "ui/config_form.h"
#include "ui/config_inspection_start.h"
#include "ui/installer_texts.h"
#include "ui/installer_ui_state.h"
#include "ui/main_window.h"
#include "ui/window_layout.h"
#include "ui/window_seams.h"

namespace kavoru {
namespace {

// After a failed start the form stays as the user left it, scroll position included: the focus goes
// to the field the failure names, else stays where it was (a failed check disabled nothing), else,
// when it was on a control the start disabled, to the control the window offers first.
void FocusAfterStartFailure(const char* message, HWND focused) {
    HWND ConfigFormControls::*named = IsConfigFormShown() ? FieldNamedByCheckFailure(message) : nullptr;
    HWND field = named != nullptr ? FormControls().*named : nullptr;
    if (field != nullptr && ::IsWindowVisible(field) && ::IsWindowEnabled(field)) {
        ::SetFocus(field);
    } else if (focused != nullptr && ::IsWindowVisible(focused) && ::IsWindowEnabled(focused)) {
        ::SetFocus(focused);
    } else {
        FocusOfferedControl();
    }
}

// A start that failed: back to idle with everything enabled, then tell the user why.
void RecoverFromStartFailure(const char* message) {
    InstallerUiState& state = UiState();
    const WindowControls& c = Controls();
    const HWND focused = ::GetFocus();
    state.busy.exchange(false);
    ::KillTimer(c.mainWindow, kBusyTimerId);
    ::EnableWindow(c.primaryButton, TRUE);
    ::EnableWindow(c.cancelButton, TRUE);
    if (IsConfigFormShown()) EnableFormControls(true, WindowSnapshot());
    RefreshIdleTexts();
    LayoutWindow();
    ShowMessageBox(Utf8ToWide(message).c_str(), L"尚未开始安装", MB_OK | MB_ICONERROR);
    // After the box: Wine gives the focus to the main window itself when the box closes.
    FocusAfterStartFailure(message, focused);
}

void StartInstallWorker(bool uninstallMode) {
    InstallerUiState& state = UiState();
    const WindowControls& c = Controls();
    const LaunchSettings& settings = CurrentLaunchSettings();
    const bool formShown = IsConfigFormShown();
    if (InstallerRole() == std::string_view("gateway") && !uninstallMode && state.configRead) {
        Seams().readConfigForm(WindowSnapshot(), state.pendingConfigPatch);
    }
    state.configCheckFailed = false;
    state.busy.exchange(true);
    ::SetTimer(c.mainWindow, kBusyTimerId, kBusyTimerPeriodMs, nullptr);
    ::EnableWindow(c.primaryButton, FALSE);
    ::EnableWindow(c.directoryEdit, FALSE);
    ::EnableWindow(c.cancelButton, FALSE);
    if (formShown) EnableFormControls(false, WindowSnapshot());
    ::SetWindowTextW(c.primaryButton, uninstallMode ? L"正在卸载…" : L"正在安装…");
    state.statusText = uninstallMode ? L"正在卸载，请等待…" : L"正在校验并安装，请等待…";
    ::SetWindowTextW(c.statusLabel, state.statusText.c_str());
    if (formShown) state.scrollOffset = 0;
    LayoutWindow();

    InstallJob job;
    job.report = std::make_shared<WindowReport>(c.mainWindow);
    job.uninstallMode = uninstallMode;
    job.configRead = state.configRead;
    job.installDirectory = settings.installDirectory;
    job.waitParentProcessId = settings.waitParentProcessId;
    job.originalUninstallerPath = settings.originalUninstallerPath;
    job.pendingConfigPatch = &state.pendingConfigPatch;
    job.configApplied = &state.configApplied;
    job.inspectionStaging = &InspectionStaging();
    job.transcript = &state.transcript;
    try {
        Seams().launchInstallWorker(std::move(job));
    } catch (...) {
        // No worker will use the request, and it may carry the new administrator password.
        WipeString(state.pendingConfigPatch);
        throw;
    }
}

void RelaunchElevated(bool uninstallMode) {
    const WindowControls& c = Controls();
    const RelaunchTarget target = Seams().prepareRelaunch(uninstallMode, CurrentLaunchSettings().installDirectory);
    // An outcome other than Started is shown as a declined authorization. `busy` was not set on
    // this path, so the button can simply be pressed again.
    if (Seams().requestRelaunch(c.mainWindow, target) == RelaunchOutcome::Started) {
        // The elevated instance carries on alone; this one ends through its message loop.
        ::DestroyWindow(c.mainWindow);
        return;
    }
    ::SetWindowTextW(c.statusLabel, L"已取消管理员授权，尚未开始安装。可再次点击继续。");
}

}  // namespace

void StartConfigInspectionReported() {
    try {
        StartConfigInspection();
    } catch (const std::exception& failure) {
        RecoverFromStartFailure(failure.what());
    }
}

void StartOperation() {
    InstallerUiState& state = UiState();
    LaunchSettings& settings = CurrentLaunchSettings();
    if (state.busy.load()) return;
    const bool uninstallMode = settings.uninstallMode;
    // For example, an elevated gateway installation with `configRead` false returns from here
    // before the directory is read; with it true, or when uninstalling, control goes on to the
    // worker.
    if (settings.elevatedInstance && InstallerRole() == std::string_view("gateway") && !uninstallMode &&
        !state.configRead) {
        StartConfigInspectionReported();
        return;
    }
    settings.installDirectory = ReadDirectoryEdit();
    // MB_DEFBUTTON2 makes No the default answer, so a reflexive Enter does not start the removal.
    if (uninstallMode &&
        ShowMessageBox(L"将卸载当前登记且内容未修改的受管程序文件。配置、业务数据、修改文件及回滚副本会保留。是否继续？",
                       L"确认卸载", MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) != IDYES) {
        return;
    }
    try {
        if (settings.elevatedInstance) {
            StartInstallWorker(uninstallMode);
        } else {
            RelaunchElevated(uninstallMode);
        }
    } catch (const std::exception& failure) {
        RecoverFromStartFailure(failure.what());
    }
}

}  // namespace kavoru
