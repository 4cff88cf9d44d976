#pragma once
// Records what the installer asks the platform to apply to each staging directory and extracted
// entry, while still letting the real calls run. Under Wine no access list is kept on files, so
// reading them back shows nothing; the request itself is what the installer decides.
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <windows.h>

#include "win/unique_handle.h"

namespace kavoru::test {

class AppliedSecurity {
public:
    // Wraps the security calls for the lifetime of this object; the destructor puts the real ones back.
    AppliedSecurity();
    AppliedSecurity(const AppliedSecurity&) = delete;
    AppliedSecurity& operator=(const AppliedSecurity&) = delete;
    ~AppliedSecurity();

    // Extended-length path -> SDDL text of the requested owner, group and list ("P" when the list
    // is to be protected from inheritance). A directory created with a descriptor and an entry
    // protected afterwards each appear under their own path.
    std::map<std::wstring, std::wstring> Created() const;
    std::map<std::wstring, std::wstring> Protected() const;

private:
    mutable std::mutex mutex_;
    std::map<std::wstring, std::wstring> created_;
    std::map<std::wstring, std::wstring> protected_;
};

// Makes the elevation query answer `elevated` for the lifetime of this object, as an installer
// started without administrator rights would see it; the earlier answer comes back afterwards.
class ReportedElevation {
public:
    explicit ReportedElevation(bool elevated);
    ReportedElevation(const ReportedElevation&) = delete;
    ReportedElevation& operator=(const ReportedElevation&) = delete;
    ~ReportedElevation();

private:
    std::function<bool()> previous_;
};

// Makes the platform report `sddl` as the owner and access list of every file and folder for the
// lifetime of this object, as Windows would for a folder someone else prepared (Wine keeps none and
// reports the same pair for everything); the real reading comes back afterwards.
class ReportedEntrySecurity {
public:
    explicit ReportedEntrySecurity(std::wstring sddl);
    // Reports the SDDL given for each of these entries (ordinary absolute paths, letters compared
    // without case) and what the platform says for every other one: the folders on the way to a
    // location, each with a list of its own.
    explicit ReportedEntrySecurity(std::map<std::wstring, std::wstring> sddlByPath);
    ReportedEntrySecurity(const ReportedEntrySecurity&) = delete;
    ReportedEntrySecurity& operator=(const ReportedEntrySecurity&) = delete;
    ~ReportedEntrySecurity();

    // The extended-length paths whose security was asked for, in order.
    std::vector<std::wstring> Asked() const;

private:
    std::wstring sddl_;
    std::map<std::wstring, std::wstring> sddlByPath_;
    std::vector<std::wstring> asked_;
    std::function<DWORD(const std::wstring&, win::UniqueLocal<PSECURITY_DESCRIPTOR>&)> previous_;
};

// Makes the platform report every volume as one that keeps no access lists (a FAT32 drive), for
// the lifetime of this object.
class ReportedVolumeWithoutAccessLists {
public:
    ReportedVolumeWithoutAccessLists();
    ReportedVolumeWithoutAccessLists(const ReportedVolumeWithoutAccessLists&) = delete;
    ReportedVolumeWithoutAccessLists& operator=(const ReportedVolumeWithoutAccessLists&) = delete;
    ~ReportedVolumeWithoutAccessLists();

private:
    std::function<bool(HANDLE, DWORD&, std::wstring&)> previous_;
};

// The owner and list an entry has on disk, as SDDL text ("error N" when they cannot be read).
// A list written by SetNamedSecurityInfoW is marked auto-inherited ("AI"), which tells how it was
// made, not who may open the entry: the mark is left out. Under Wine it is made up from the Unix
// file, so only Windows shows what was kept.
std::wstring OnDiskSecurityText(const std::wstring& path);

// The owner and list text the elevated installer asks for on every extracted entry.
inline constexpr wchar_t kProtectedEntrySddl[] = L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

}  // namespace kavoru::test
