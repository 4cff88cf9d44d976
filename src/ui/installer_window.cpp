#include "ui/installer_window.h"

#include "core/system_libraries.h"
#include "ui/common_controls_activation.h"
#include "ui/installer_ui_state.h"
#include "ui/window_setup.h"

namespace kavoru {
namespace {

// Uninitialises COM after the loop when start-up initialised it.
class ComApartment {
public:
    void Initialized(bool initialized) { initialized_ = initialized; }
    ~ComApartment() {
        if (initialized_) Ole32().uninitialize();
    }

private:
    bool initialized_ = false;
};

}  // namespace

int RunInstallerWindow(HINSTANCE instance) {
    // Active for the whole life of the window, which is built from version 6 controls.
    const CommonControlsActivation commonControls(instance);
    ComApartment apartment;
    apartment.Initialized(CreateInstallerWindow(instance));
    return RunMessageLoop();
}

RunTranscript TakeWindowTranscript() { return std::move(UiState().transcript); }

}  // namespace kavoru
