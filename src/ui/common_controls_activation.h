#pragma once
// Common Controls 6 for the window: the installer's process manifest does not name it (binding it
// while the process starts would resolve uxtheme and the rest from the installer's own folder), so
// the window activates an activation context made from the second manifest resource instead.
#include <windows.h>

#include "win/unique_handle.h"

namespace kavoru {

// Makes the context and keeps it active on the calling thread while it lives: comctl32.dll loaded
// then (CommonControls()) is version 6, and every window, control and message box the thread
// creates uses its classes. Raises a failure when the context cannot be made or activated.
class CommonControlsActivation {
public:
    explicit CommonControlsActivation(HINSTANCE instance);

private:
    win::UniqueActivationContext context_;
    win::ActivationScope active_;  // declared after the context: deactivated before it is released
};

}  // namespace kavoru
