#include "ui/installer_window.h"

#include <objbase.h>

#include "ui/window_setup.h"

namespace kavoru {
namespace {

// Uninitialises COM after the loop when start-up initialised it.
class ComApartment {
public:
    void Initialized(bool initialized) { initialized_ = initialized; }
    ~ComApartment() {
        if (initialized_) ::CoUninitialize();
    }

private:
    bool initialized_ = false;
};

}  // namespace

int RunInstallerWindow(HINSTANCE instance) {
    ComApartment apartment;
    apartment.Initialized(CreateInstallerWindow(instance));
    return RunMessageLoop();
}

}  // namespace kavoru
