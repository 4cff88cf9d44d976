#pragma once
#include <windows.h>

#include <string>

#include "transaction/install_worker.h"

namespace kavoru {

// Opens the installer window and runs its message loop until it is destroyed.
int RunInstallerWindow(HINSTANCE instance);

// The transcript of the window's last installation or uninstallation; empty when none started.
RunTranscript TakeWindowTranscript();

}  // namespace kavoru
