#pragma once
// StartConfigInspection: the window-thread half of the configuration
// inspection. The worker itself lives in transaction/config_inspection.
namespace kavoru {

// Returns at once while busy. Throws "Windows administrator authorization is required before
// configuration" outside an elevated instance, and a failure when the thread cannot start
// (busy is clear again then).
void StartConfigInspection();

}  // namespace kavoru
