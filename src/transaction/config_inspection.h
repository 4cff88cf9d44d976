#pragma once
// The background reading of the machine's gateway configuration in the elevated instance:
// extract once (kept locked in InspectionStaging), verify, ask the packaged gateway program, check
// the answer, and end with exactly one ConfigRead or ConfigReadFailed of its report.
#include <windows.h>

#include <optional>

#include "fs/staging_directory.h"
#include "transaction/worker_report.h"

namespace kavoru {

// Filled by the first inspection that gets that far; kept until the process ends and reused by
// later inspections and by the install worker.
std::optional<StagingDirectory>& InspectionStaging();

// The whole run on the caller's thread; never throws.
void ConfigInspectionWorker(WorkerReport& report);

// Starts ConfigInspectionWorker on a detached thread that reports to the window. Raises a failure
// when the thread cannot be created.
void LaunchConfigInspectionThread(HWND window);

}  // namespace kavoru
