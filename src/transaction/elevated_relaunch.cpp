#include "transaction/elevated_relaunch.h"

#include "app/failure.h"

namespace kavoru {

std::wstring ElevatedInstanceParameters(const std::wstring&) { return {}; }
std::wstring UninstallRelaunchParameters(const std::wstring&, const std::wstring&, std::uint32_t) { return {}; }
RelaunchTarget PrepareElevatedRelaunch(bool, const std::wstring&) { Fail("Relaunch is not available in this build"); }
RelaunchOutcome RequestElevatedRelaunch(HWND, const RelaunchTarget&) { Fail("Relaunch is not available in this build"); }

}  // namespace kavoru
