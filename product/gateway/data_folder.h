#pragma once
// The gateway's data folder holds the administrator's password hash, so whoever made it (this
// program, the install script, or a user who got there first) it must end up as ours alone:
// a plain folder, owned by the Administrators group, SYSTEM or the elevated account that runs
// us, with a protected access list that admits only SYSTEM and Administrators. The install
// script applies the same rule before it places anything there.
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "win/unique_handle.h"

namespace kavoru::gateway {

// SYSTEM and Administrators, inherited by everything inside; nothing inherited from
// ProgramData, whose default list lets every user read and create files.
inline constexpr const wchar_t* kProtectedDataFolderSddl = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

// What the decision below needs to know of a folder, read through its handle.
struct DataFolderFacts {
    DWORD attributes = 0;
    std::vector<BYTE> owner;                     // the owner SID
    std::vector<std::vector<BYTE>> grantees;     // SIDs of the access list's allow entries
};

// The refusal for a folder that cannot be trusted with the password hash, or nothing. `self` is
// the SID of the account this program runs as; `path` only names the folder in the text.
std::optional<std::string> DataFolderRefusal(const DataFolderFacts& facts, const std::vector<BYTE>& self,
                                             const std::string& path);

// Creates the folder if it is missing, refuses it when DataFolderRefusal does, applies the
// protected list through the handle and checks it again as the system then reports it. The handle
// returned keeps the folder open (without delete sharing) while the caller works inside.
win::UniqueHandle SecureDataFolder(const std::wstring& path);

// The folder that holds the data folder (%ProgramData%\Kavoru). Whoever owns it can rename the
// data folder away and put one of their own in its place, so it is created with the protected
// list when missing, and an existing one must be a plain folder owned as the data folder must be.
// Its list is left as it is: other products' files may live beside ours.
void SecureDataFolderParent(const std::wstring& path);

}  // namespace kavoru::gateway
