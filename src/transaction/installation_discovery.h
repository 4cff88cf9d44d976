#pragma once
// Finds an earlier installation through the product's uninstall registration, which only the
// install script writes.
#include <optional>
#include <string>
#include <string_view>

namespace kavoru {

// "InstallLocation" of the uninstall key in the 64-bit view; nullopt when it cannot be read for
// any reason (missing, wrong type, longer than 32,767 characters, access denied).
std::optional<std::wstring> ReadRegisteredInstallLocation();

// "InstallerRole" of the uninstall key (the role whose setup registered it), as the other values
// are read; nullopt when it cannot be read, as for a registration written before roles were told
// apart.
std::optional<std::wstring> ReadRegisteredRole();

// The refusal of this setup's role when the registration is of another one (roles compared
// without ASCII case), nothing otherwise; a registration that names no role refuses nothing.
std::optional<std::string> RegisteredRoleRefusal(std::wstring_view ownRole, const std::optional<std::wstring>& registeredRole,
                                                 const std::optional<std::wstring>& registeredLocation);

// Fails with that refusal for this machine's registration and this setup's role: all roles share
// one registration, and one role's setup must never turn another's installation into its own.
void CheckRegisteredRole();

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
