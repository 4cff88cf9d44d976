#include "support/applied_security.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include "fs/path_rules.h"
#include "fs/security_calls.h"
#include "win/unique_handle.h"

#include <utility>

namespace kavoru::test {
namespace {

constexpr SECURITY_INFORMATION kShownParts =
    OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;

std::wstring DescriptorText(PSECURITY_DESCRIPTOR descriptor) {
    if (descriptor == nullptr) return L"(no descriptor)";
    win::UniqueLocal<wchar_t*> text;
    if (!::ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1, kShownParts, text.receive(),
                                                                nullptr)) {
        return L"(unreadable descriptor, error " + std::to_wstring(::GetLastError()) + L")";
    }
    return text.get();
}

// The parts a by-name call would set, as one descriptor: what is not named stays absent.
std::wstring RequestText(SECURITY_INFORMATION what, PSID owner, PACL list) {
    SECURITY_DESCRIPTOR descriptor{};
    ::InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
    if ((what & OWNER_SECURITY_INFORMATION) != 0) ::SetSecurityDescriptorOwner(&descriptor, owner, FALSE);
    if ((what & DACL_SECURITY_INFORMATION) != 0) ::SetSecurityDescriptorDacl(&descriptor, TRUE, list, FALSE);
    if ((what & PROTECTED_DACL_SECURITY_INFORMATION) != 0) {
        ::SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
    }
    return DescriptorText(&descriptor);
}

}  // namespace

AppliedSecurity::AppliedSecurity() {
    SecurityCalls& calls = CurrentSecurityCalls();
    calls.createLockedDirectory = [this, real = calls.createLockedDirectory](const std::wstring& path,
                                                                             PSECURITY_DESCRIPTOR descriptor) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            created_[path] = DescriptorText(descriptor);
        }
        return real(path, descriptor);
    };
    calls.applyEntrySecurity = [this, real = calls.applyEntrySecurity](const std::wstring& path, SECURITY_INFORMATION what,
                                                                      PSID owner, PACL list) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            protected_[path] = RequestText(what, owner, list);
        }
        return real(path, what, owner, list);
    };
}

AppliedSecurity::~AppliedSecurity() { ResetSecurityCalls(); }

std::map<std::wstring, std::wstring> AppliedSecurity::Created() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return created_;
}

std::map<std::wstring, std::wstring> AppliedSecurity::Protected() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return protected_;
}

ReportedElevation::ReportedElevation(bool elevated) : previous_(CurrentSecurityCalls().queryElevation) {
    CurrentSecurityCalls().queryElevation = [elevated] { return elevated; };
}

ReportedElevation::~ReportedElevation() { CurrentSecurityCalls().queryElevation = previous_; }

ReportedEntrySecurity::ReportedEntrySecurity(std::wstring sddl)
    : sddl_(std::move(sddl)), previous_(CurrentSecurityCalls().readEntrySecurity) {
    CurrentSecurityCalls().readEntrySecurity = [this](const std::wstring& path,
                                                      win::UniqueLocal<PSECURITY_DESCRIPTOR>& descriptor) -> DWORD {
        asked_.push_back(path);
        if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl_.c_str(), SDDL_REVISION_1, descriptor.receive(),
                                                                   nullptr)) {
            return ::GetLastError();
        }
        return ERROR_SUCCESS;
    };
}

ReportedEntrySecurity::ReportedEntrySecurity(std::map<std::wstring, std::wstring> sddlByPath)
    : sddlByPath_(std::move(sddlByPath)), previous_(CurrentSecurityCalls().readEntrySecurity) {
    CurrentSecurityCalls().readEntrySecurity = [this](const std::wstring& path,
                                                      win::UniqueLocal<PSECURITY_DESCRIPTOR>& descriptor) -> DWORD {
        asked_.push_back(path);
        for (const auto& [entry, sddl] : sddlByPath_) {
            if (!IsSameLocalPath(ToExtendedLengthPath(entry), path)) continue;
            if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                                       descriptor.receive(), nullptr)) {
                return ::GetLastError();
            }
            return ERROR_SUCCESS;
        }
        return previous_(path, descriptor);
    };
}

ReportedEntrySecurity::~ReportedEntrySecurity() { CurrentSecurityCalls().readEntrySecurity = previous_; }

std::vector<std::wstring> ReportedEntrySecurity::Asked() const { return asked_; }

ReportedVolumeWithoutAccessLists::ReportedVolumeWithoutAccessLists()
    : previous_(CurrentSecurityCalls().readVolumeInformation) {
    CurrentSecurityCalls().readVolumeInformation = [](HANDLE, DWORD& flags, std::wstring& fileSystem) {
        flags = FILE_CASE_PRESERVED_NAMES | FILE_UNICODE_ON_DISK;
        fileSystem = L"FAT32";
        return true;
    };
}

ReportedVolumeWithoutAccessLists::~ReportedVolumeWithoutAccessLists() {
    CurrentSecurityCalls().readVolumeInformation = previous_;
}

std::wstring OnDiskSecurityText(const std::wstring& path) {
    win::UniqueLocal<PSECURITY_DESCRIPTOR> descriptor;
    const DWORD result = ::GetNamedSecurityInfoW(ToExtendedLengthPath(path).c_str(), SE_FILE_OBJECT,
                                                 OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr,
                                                 nullptr, nullptr, nullptr, descriptor.receive());
    if (result != ERROR_SUCCESS) return L"error " + std::to_wstring(result);
    win::UniqueLocal<wchar_t*> text;
    ::ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor.get(), SDDL_REVISION_1,
                                                           OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                                           text.receive(), nullptr);
    std::wstring sddl = text ? text.get() : L"";
    for (const auto& [marked, plain] : {std::pair<const wchar_t*, const wchar_t*>{L"D:PAI(", L"D:P("}, {L"D:AI(", L"D:("}}) {
        if (const size_t at = sddl.find(marked); at != std::wstring::npos) sddl.replace(at, wcslen(marked), plain);
    }
    return sddl;
}

}  // namespace kavoru::test
