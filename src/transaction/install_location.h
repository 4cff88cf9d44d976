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

#include "win/unique_handle.h"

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
// reparse point lies on the way; a doubled or trailing separator and "." segments name the folder
// they lead to) and checked by CheckInstallFolderChain.
std::wstring InstallLocationForElevatedRun(const std::wstring& requested);

// Nothing changes unless every existing level from the drive root down to `location` (resolved) can
// be changed only by administrators (FirstUntrustedLevel) and its volume keeps access lists. Else
// "Install directory can be changed by non-administrators (<reason>): <location>", for a level
// above it "Install directory can be changed by non-administrators through <level> (<reason>):
// <location>", or "Install directory is on a volume without access lists (<file system>):
// <location>". The registered installation is no exception: a registration names a folder that
// every later run of every role follows.
void CheckInstallFolderChain(const std::wstring& location);

// The install folder, held from its check to the end of the script: opened without delete sharing,
// so on NTFS neither it nor any folder above it can be renamed, and the path the script gets keeps
// leading to the folder that was checked.
struct HeldInstallFolder {
    std::wstring path;                  // as resolved, without a trailing separator
    win::UniqueHandle hold;             // empty while the folder does not exist yet
    std::vector<std::wstring> created;  // the levels this run created, highest first
};

// Holds the folder at `location` when it exists and then checks it as CheckInstallFolderChain does
// (so what was checked is what is held); `allowDeletion` shares deletion with the holder (an
// uninstallation's script removes the folder itself at its end). Nothing is held when it does not exist.
HeldInstallFolder HoldExistingInstallFolder(const std::wstring& location, bool allowDeletion);

// Creates the missing levels down to `location`, each with the protected list and held by the call
// that creates it, so no other folder can be put in its place in between; the last one stays held.
// When the folder exists by now (whoever may create folders in its parent could have made it
// since the first check), it is held and checked as HoldExistingInstallFolder does instead.
HeldInstallFolder CreateInstallFolder(const std::wstring& location);

// Right before the script gets the path: it must still lead to the held folder, else "Install
// directory is no longer at its path: <path>".
void CheckInstallFolderAtItsPath(const HeldInstallFolder& folder);

// Removes those of `created` that are empty, deepest first: a failed first installation leaves
// the machine as it found it.
void RemoveCreatedFolders(const std::vector<std::wstring>& created);

}  // namespace kavoru
