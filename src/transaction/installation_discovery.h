#pragma once
// Finds an earlier installation through the product's uninstall registration, which only the
// install script writes.
#include <optional>
#include <string>

namespace kavoru {

// "InstallLocation" of the uninstall key in the 64-bit view; nullopt when it cannot be read for
// any reason (missing, wrong type, longer than 32,767 characters, access denied).
std::optional<std::wstring> ReadRegisteredInstallLocation();

// The registered location resolved by the path rules, the only one that is acted on with
// administrator rights; "No registered installation to uninstall" without a registration.
std::wstring RegisteredLocationToUninstall();

// The registered location, else "Kavoru Gateway" in the Program Files known folder (never the
// environment's %ProgramFiles%, which the user who asks for elevation can set).
std::wstring DefaultInstallDirectory();

// Whether `installDirectory` is the registered location (ASCII letters compared without case,
// nothing normalised) and that location holds the installation's marker file.
bool IsExistingInstallation(const std::wstring& installDirectory);
bool IsExistingInstallation();  // with the launch settings' current install location

// Case-insensitive for A-Z only: other letters and separators must match exactly.
bool EqualIgnoringAsciiCase(const std::wstring& left, const std::wstring& right);

}  // namespace kavoru
