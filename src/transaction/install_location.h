#pragma once
// Where the elevated half installs. The instance that asks for elevation is anybody's to start
// with any "--directory", so in the elevated half that value is only a request: the gateway and
// the server install where the machine's registration says, else into Program Files, and the
// access role, the only one whose location may be chosen, never into a folder that others can
// change or beside an installation registered elsewhere (the registration is one per machine).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavoru {

// What the server's window shows and passes in place of a folder: it has none to offer.
inline constexpr wchar_t kServerLocationDescription[] = L"自动识别现有服务目录；升级保留原目录和业务数据";

struct InstallLocationFacts {
    std::wstring_view role;
    std::wstring requested;                 // the "--directory" value (resolved for the access role)
    std::optional<std::wstring> registered;  // InstallLocation of the registration, if any
    std::wstring programFiles;              // the Program Files known folder
};

// The location to install into, or a failure naming the refusal:
// - gateway, server: the registered location, else "Kavoru Gateway" in Program Files; a request
//   naming another place fails with "Install directory is not the managed location <managed>:
//   <requested>" (the server's description counts as no request);
// - access: the request; with a registration elsewhere "Another installation is registered in
//   <registered>; uninstall it before installing into <requested>".
std::wstring DecideInstallLocation(const InstallLocationFacts& facts);

// DecideInstallLocation with this machine's facts and role, resolved by the path rules (so no
// reparse point lies on the way).
std::wstring InstallLocationForElevatedRun(const std::wstring& requested);

// Nothing changes when the folder exists: it must be the registered installation or one that only
// administrators can change, else "Install directory can be changed by non-administrators
// (<reason>): <folder>".
void CheckExistingInstallFolder(const std::wstring& location);

// Creates the missing folders down to `location`, each with the protected list in one step, and
// returns them, highest first. When it exists (also when it appeared after CheckExistingInstallFolder),
// it is checked as CheckExistingInstallFolder does and nothing is created.
std::vector<std::wstring> CreateInstallFolder(const std::wstring& location);

// Removes those of `created` that are empty, deepest first: a failed first installation leaves
// the machine as it found it.
void RemoveCreatedFolders(const std::vector<std::wstring>& created);

}  // namespace kavoru
