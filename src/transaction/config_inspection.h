#pragma once
// The background reading of the machine's gateway configuration in the elevated instance:
// extract once (kept locked in InspectionStaging), verify, ask the packaged gateway program, check
// the answer, and post exactly one WM_APP_CONFIG_READ or WM_APP_CONFIG_READ_FAILED to the window.
#include <windows.h>

#include <optional>

#include "fs/staging_directory.h"

namespace kavoru {

// Filled by the first inspection that gets that far; kept until the process ends and reused by
// later inspections and by the install worker.
std::optional<StagingDirectory>& InspectionStaging();

// Thread body; never throws.
void ConfigInspectionWorker(HWND window);

// Starts ConfigInspectionWorker on a detached thread. Throws std::system_error when the thread
// cannot be created.
void LaunchConfigInspectionThread(HWND window);

}  // namespace kavoru
