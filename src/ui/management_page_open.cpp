/*
 * Asks for the management page through the seam and turns either outcome into a status text and a
 * log line; a std::exception from the request changes only that wording.
 */
#include "ui/management_page_open.h"

#include <exception>
#include <string>

#include "core/launch_settings.h"
#include "core/log_sink.h"
#include "ui/installer_ui_state.h"
#include "ui/window_seams.h"

namespace kavoru {
namespace {

void PostLine(const std::string& line) {
    try {
        PostLogLine(Controls().mainWindow)(line);
    } catch (const std::exception&) {
        // A log line that cannot even be allocated is dropped; the status line still tells.
    }
}

}  // namespace

void OpenManagementPage() {
    InstallerUiState& state = UiState();
    try {
        // Returning without an exception shows only that the request was made, which is why the
        // texts below speak of a request and not of a page on screen.
        Seams().runInInteractiveDesktop(CurrentLaunchSettings().installDirectory);
        state.statusText = L"安装已完成，已请求打开管理页。未出现可重试或复制地址。";
        PostLine("Management-page open requested in the interactive desktop; browser display is not verified.\n");
    } catch (const std::exception& failure) {
        state.statusText = L"安装已完成，管理页未能自动打开。请重试或复制地址。";
        PostLine(std::string("Management-page open failed; installation remains complete: ") + failure.what() + "\n");
    }
    ::SetWindowTextW(Controls().statusLabel, state.statusText.c_str());
}

}  // namespace kavoru
