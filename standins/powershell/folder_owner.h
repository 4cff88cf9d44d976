#pragma once
// Who owns a folder, as an administrator looks the account up.
#include <string>

namespace standin {

// "<DOMAIN>\<name> (<SID>)", the SID alone when the system knows no name, or "an unknown account"
// when the owner cannot be read.
std::string FolderOwnerText(const std::wstring& folder);

// The line the install script writes before it refuses a data folder (or the folder above it)
// that another account owns: any user may create folders in ProgramData, and one made there first
// would keep every installation out, so the administrator is told whose it is and what to do.
std::string ForeignFolderAdvice(const std::string& folder, const std::string& owner);

}  // namespace standin
