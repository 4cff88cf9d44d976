// An installer runs from wherever it was downloaded. Windows looks for an imported DLL in the
// program's folder first unless it is one of the system's known DLLs, so every installer may
// import known DLLs only, and its load configuration must ask for System32-only resolution.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>

#include "pe_image.h"
#include "support/test_support.h"

namespace kavoru {
namespace {

// HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\KnownDLLs of Windows 10 and 11 (x64),
// which the loader maps from \KnownDlls and never searches for; ntdll is always the system's.
const std::set<std::string>& KnownDlls() {
    static const std::set<std::string> names = {
        "advapi32.dll", "clbcatq.dll",  "combase.dll", "comdlg32.dll", "coml2.dll",    "difxapi.dll",
        "gdi32.dll",    "gdiplus.dll",  "imagehlp.dll", "imm32.dll",   "kernel32.dll", "msctf.dll",
        "msvcrt.dll",   "normaliz.dll", "nsi.dll",     "ole32.dll",    "oleaut32.dll", "psapi.dll",
        "rpcrt4.dll",   "sechost.dll",  "setupapi.dll", "shcore.dll",  "shell32.dll",  "shlwapi.dll",
        "user32.dll",   "wldap32.dll",  "ws2_32.dll",   "ntdll.dll",
    };
    return names;
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Known DLLs whose own start-up brings in libraries that are not known, which Windows then looks
// for beside the program (Common Controls: uxtheme; the shell and COM: propsys, oleacc, comres and
// more). The installer loads them at run time, after restricting the search to System32; imported,
// they would load while the process starts, before that.
const std::set<std::string>& LoadedOnlyAfterRestriction() {
    static const std::set<std::string> names = {"comctl32.dll", "shell32.dll", "ole32.dll", "oleaut32.dll"};
    return names;
}

std::vector<std::string> UnknownDlls(const std::vector<std::string>& names) {
    std::vector<std::string> unknown;
    for (const std::string& name : names) {
        if (!KnownDlls().count(Lower(name))) unknown.push_back(name);
    }
    return unknown;
}

std::vector<std::string> LoadedBeforeRestriction(const std::vector<std::string>& names) {
    std::vector<std::string> early;
    for (const std::string& name : names) {
        if (LoadedOnlyAfterRestriction().count(Lower(name))) early.push_back(name);
    }
    return early;
}

TEST(DllLoading, InstallersImportOnlyKnownDllsAndResolveThemFromSystem32) {
    for (const wchar_t* name : {L"KavoruGatewaySetup.exe", L"KavoruServerSetup.exe", L"KavoruAccessSetup.exe"}) {
        const std::wstring path = test::OutDirectory() + L"\\" + name;
        if (!test::PathExists(path)) continue;  // roles left out of this build
        SCOPED_TRACE(std::string(path.begin(), path.end()));
        const test::PeImports imports = test::ReadPeImports(test::ReadFileBytes(path));
        EXPECT_FALSE(imports.loadTime.empty());
        EXPECT_EQ(UnknownDlls(imports.loadTime), std::vector<std::string>{});
        EXPECT_EQ(UnknownDlls(imports.delayed), std::vector<std::string>{});
        // Delay-loaded imports resolve after the restriction, so only load-time ones count here.
        EXPECT_EQ(LoadedBeforeRestriction(imports.loadTime), std::vector<std::string>{});
        ASSERT_TRUE(imports.dependentLoadFlags.has_value()) << "no load configuration with the dependent-load flag";
        EXPECT_EQ(*imports.dependentLoadFlags, LOAD_LIBRARY_SEARCH_SYSTEM32);
    }
}

// The reader itself sees a DLL that is not known: the sample gateway program imports bcrypt.dll
// and IP Helper, and has no load configuration.
TEST(DllLoading, ReaderFindsImportsThatAreNotKnownDlls) {
    const std::string gateway = test::TestEnvironment("KAVORU_GATEWAY_PROGRAM");
    ASSERT_FALSE(gateway.empty());
    const test::PeImports imports = test::ReadPeImports(test::ReadFileBytes(test::WindowsPathFromUnix(gateway)));
    const std::vector<std::string> unknown = UnknownDlls(imports.loadTime);
    EXPECT_NE(std::find(unknown.begin(), unknown.end(), "bcrypt.dll"), unknown.end());
    EXPECT_FALSE(imports.dependentLoadFlags.has_value());
}

TEST(DllLoading, ReaderRefusesWhatIsNotAPeFile) {
    for (const std::string& bytes : {std::string(), std::string("MZ"), std::string(512, 'x')}) {
        EXPECT_THROW(test::ReadPeImports(bytes), std::runtime_error);
    }
}

}  // namespace
}  // namespace kavoru
