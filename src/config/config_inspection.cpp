#include "config/config_inspection.h"

#include "app/failure.h"

namespace kavoru {

std::optional<StagingDirectory>& InspectionStaging() {
    static std::optional<StagingDirectory> staging;
    return staging;
}

void ConfigInspectionWorker(HWND) {}

void LaunchConfigInspectionThread(HWND) { Fail("Configuration inspection is not available in this build"); }

}  // namespace kavoru
