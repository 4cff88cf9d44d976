#pragma once
#include <string>

#include "core/installer_role.h"
#include "core/launch_settings.h"

namespace kavoru {

// --verify-only / --extract-only: extract into a new staging directory below the output folder,
// have the install script verify it, report on standard output. Returns the script's result.
int RunReadOnlyVerification(const LaunchSettings& settings, const std::wstring& outputFolder);

// The output folder checks, apart so tests can reach them: refusal of install settings, TEMP as
// default, path rules, the folder must exist. Returns the resolved folder.
std::wstring PrepareVerificationOutput(const LaunchSettings& settings, const std::wstring& outputFolder);

}  // namespace kavoru
