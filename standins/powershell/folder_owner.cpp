#include "folder_owner.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include "core/text_conversion.h"
#include "fs/path_rules.h"
#include "win/unique_handle.h"

namespace standin {

std::string FolderOwnerText(const std::wstring& folder) {
    PSID owner = nullptr;
    kavoru::win::UniqueLocal<PSECURITY_DESCRIPTOR> descriptor;
    std::wstring path = kavoru::ToExtendedLengthPath(folder);
    if (::GetNamedSecurityInfoW(path.data(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                                nullptr, descriptor.receive()) != ERROR_SUCCESS ||
        owner == nullptr) {
        return "an unknown account";
    }
    kavoru::win::UniqueLocal<LPWSTR> sidText;
    if (!::ConvertSidToStringSidW(owner, sidText.receive())) return "an unknown account";
    const std::string sid = kavoru::WideToUtf8(sidText.get());
    wchar_t name[256];
    wchar_t domain[256];
    DWORD nameSize = 256;
    DWORD domainSize = 256;
    SID_NAME_USE use{};
    if (!::LookupAccountSidW(nullptr, owner, name, &nameSize, domain, &domainSize, &use)) return sid;
    return kavoru::WideToUtf8(std::wstring(domain) + L"\\" + name) + " (" + sid + ")";
}

std::string ForeignFolderAdvice(const std::string& folder, const std::string& owner) {
    return folder + " belongs to " + owner +
           ", not to Administrators or SYSTEM: an administrator must check what it holds, then remove or rename it, "
           "and run the setup again";
}

}  // namespace standin
