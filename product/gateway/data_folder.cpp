#include "data_folder.h"

#include <aclapi.h>
#include <sddl.h>

#include <stdexcept>

#include "core/failure.h"
#include "core/text_conversion.h"

namespace kavoru::gateway {
namespace {

std::vector<BYTE> CopySid(PSID sid) {
    const auto* bytes = static_cast<const BYTE*>(sid);
    return std::vector<BYTE>(bytes, bytes + ::GetLengthSid(sid));
}

bool IsWellKnown(const std::vector<BYTE>& sid, WELL_KNOWN_SID_TYPE type) {
    return !sid.empty() && ::IsValidSid(const_cast<BYTE*>(sid.data())) &&
           ::IsWellKnownSid(const_cast<BYTE*>(sid.data()), type);
}

// Administrators and SYSTEM are who the protected list admits. The account we run as is the
// elevated administrator itself (Windows makes Administrators the owner of what an elevated
// process creates; Wine makes the account the owner of everything).
bool IsTrusted(const std::vector<BYTE>& sid, const std::vector<BYTE>& self) {
    return IsWellKnown(sid, WinBuiltinAdministratorsSid) || IsWellKnown(sid, WinLocalSystemSid) ||
           (!self.empty() && sid == self);
}

std::vector<BYTE> ProcessAccount() {
    win::UniqueHandle token;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.receive())) {
        RaiseWindowsError("Read gateway process account");
    }
    DWORD size = 0;
    ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    if (size == 0 || !::GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) {
        RaiseWindowsError("Read gateway process account");
    }
    return CopySid(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid);
}

DataFolderFacts ReadFacts(HANDLE folder) {
    DataFolderFacts facts;
    BY_HANDLE_FILE_INFORMATION information{};
    if (!::GetFileInformationByHandle(folder, &information)) RaiseWindowsError("Read gateway data folder");
    facts.attributes = information.dwFileAttributes;

    PSID owner = nullptr;
    PACL dacl = nullptr;
    win::UniqueLocal<PSECURITY_DESCRIPTOR> descriptor;
    const DWORD result = ::GetSecurityInfo(folder, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                           &owner, nullptr, &dacl, nullptr, descriptor.receive());
    if (result != ERROR_SUCCESS) RaiseWindowsErrorCode(result, "Read gateway data folder security");
    if (owner != nullptr) facts.owner = CopySid(owner);
    if (dacl == nullptr) {
        // No list at all admits everyone.
        facts.grantees.push_back({});
        return facts;
    }
    for (DWORD index = 0; index < dacl->AceCount; ++index) {
        void* entry = nullptr;
        if (!::GetAce(dacl, index, &entry)) RaiseWindowsError("Read gateway data folder security");
        const auto* header = static_cast<const ACE_HEADER*>(entry);
        if (header->AceType == ACCESS_DENIED_ACE_TYPE) continue;
        if (header->AceType == ACCESS_ALLOWED_ACE_TYPE) {
            facts.grantees.push_back(CopySid(&static_cast<ACCESS_ALLOWED_ACE*>(entry)->SidStart));
        } else {
            // An entry of a kind we do not read may grant anything.
            facts.grantees.push_back({});
        }
    }
    return facts;
}

void ApplyProtectedList(HANDLE folder) {
    win::UniqueLocal<PSECURITY_DESCRIPTOR> descriptor;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(kProtectedDataFolderSddl, SDDL_REVISION_1,
                                                               descriptor.receive(), nullptr)) {
        RaiseWindowsError("Build gateway folder access list");
    }
    if (!::SetKernelObjectSecurity(folder, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                   descriptor.get())) {
        RaiseWindowsError("Protect gateway data folder");
    }
}

void CreateIfMissing(const std::wstring& path) {
    win::UniqueLocal<PSECURITY_DESCRIPTOR> descriptor;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(kProtectedDataFolderSddl, SDDL_REVISION_1,
                                                               descriptor.receive(), nullptr)) {
        RaiseWindowsError("Build gateway folder access list");
    }
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.get(), FALSE};
    if (!::CreateDirectoryW(path.c_str(), &attributes) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
        RaiseWindowsError("Create gateway data folder");
    }
}

// Opens the folder and reads what the refusal rule needs. Without delete sharing the folder cannot
// be renamed away while the handle is open (Windows holds a handle to its sharing mode only when it
// has data access, hence the listing right); the reparse flag opens a planted link itself instead
// of its target. Wine opens what a Unix link names even so, but the path still shows the link.
win::UniqueHandle OpenFolderFacts(const std::wstring& path, DWORD access, DataFolderFacts& facts) {
    win::UniqueHandle folder(::CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | READ_CONTROL | FILE_READ_ATTRIBUTES | access,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!folder) RaiseWindowsError("Open gateway data folder");
    facts = ReadFacts(folder.get());
    const DWORD pathAttributes = ::GetFileAttributesW(path.c_str());
    if (pathAttributes != INVALID_FILE_ATTRIBUTES) facts.attributes |= pathAttributes & FILE_ATTRIBUTE_REPARSE_POINT;
    return folder;
}

}  // namespace

std::optional<std::string> DataFolderRefusal(const DataFolderFacts& facts, const std::vector<BYTE>& self,
                                             const std::string& path) {
    if ((facts.attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || (facts.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return "Gateway data folder is not a plain folder: " + path;
    }
    if (!IsTrusted(facts.owner, self)) return "Gateway data folder belongs to another account: " + path;
    for (const std::vector<BYTE>& grantee : facts.grantees) {
        if (!IsTrusted(grantee, self)) return "Gateway data folder is open to other accounts: " + path;
    }
    return std::nullopt;
}

void SecureDataFolderParent(const std::wstring& path) {
    CreateIfMissing(path);
    DataFolderFacts facts;
    const win::UniqueHandle folder = OpenFolderFacts(path, 0, facts);
    facts.grantees.clear();  // its list is not ours to judge
    if (auto refusal = DataFolderRefusal(facts, ProcessAccount(), WideToUtf8(path))) throw std::runtime_error(*refusal);
}

win::UniqueHandle SecureDataFolder(const std::wstring& path) {
    CreateIfMissing(path);
    DataFolderFacts before;
    win::UniqueHandle folder = OpenFolderFacts(path, WRITE_DAC, before);
    const std::vector<BYTE> self = ProcessAccount();
    const std::string shown = WideToUtf8(path);
    before.grantees.clear();  // whatever list it has now is about to be replaced
    if (auto refusal = DataFolderRefusal(before, self, shown)) throw std::runtime_error(*refusal);
    ApplyProtectedList(folder.get());
    if (auto refusal = DataFolderRefusal(ReadFacts(folder.get()), self, shown)) throw std::runtime_error(*refusal);
    return folder;
}

}  // namespace kavoru::gateway
