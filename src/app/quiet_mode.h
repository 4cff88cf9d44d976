#pragma once
// The unattended mode for deployment tools (--quiet): no window, no message box, no management
// page. The process does the elevated instance's work itself with the same workers the window
// uses, writes the window's log lines to standard output and ends with a code these tools know.
#include <windows.h>

#include <stdexcept>
#include <string>

#include "core/launch_settings.h"

namespace kavoru {

// ERROR_ELEVATION_REQUIRED: nobody is there to answer a prompt.
inline constexpr int kQuietElevationRequired = 740;  // ERROR_ELEVATION_REQUIRED (not in every SDK)

// A failure whose exit code is not 1; the entry writes the message as its failure line.
class QuietFailure : public std::runtime_error {
public:
    QuietFailure(int exitCode, const std::string& message) : std::runtime_error(message), exitCode_(exitCode) {}
    int exitCode() const { return exitCode_; }

private:
    int exitCode_;
};

// 0, the install script's own code where it ran and failed, 1618 while another installation or
// uninstallation holds the lock, 740 without elevation (QuietFailure), 1 for everything else.
int RunQuietMode(const LaunchSettings& settings, const EntryOptions& options);

}  // namespace kavoru
