// --verify-only and --extract-only of the built installer, end to end under Wine: extraction by
// the Compression API stand-in, the Verify run by the PowerShell stand-in.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>

#include "core/text_conversion.h"
#include "support/standin_only.h"
#include "support/test_support.h"

namespace kavoru {
namespace {

std::wstring Installer() { return test::OutDirectory() + L"\\KavoruGatewaySetup.exe"; }

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        lines.push_back(text.substr(start, end - start));
        start = end;
    }
    return lines;
}

std::vector<std::wstring> StagingDirectories(const std::wstring& parent) {
    std::vector<std::wstring> found;
    for (const auto& entry : std::filesystem::directory_iterator(parent)) found.push_back(entry.path().wstring());
    return found;
}

TEST(ReadOnlyVerification, ExtractsVerifiesAndReports) {
    const std::wstring output = test::MakeScratchFolder(L"verify");
    const test::ProcessResult result = test::RunProcess(Installer(), {L"--verify-only", L"--output", output});
    EXPECT_EQ(result.standardError, "");
    ASSERT_EQ(result.exitCode, 0u) << result.standardOutput;
    const std::vector<std::string> lines = Lines(result.standardOutput);
    ASSERT_GE(lines.size(), 4u);

    const std::vector<std::wstring> staging = StagingDirectories(output);
    ASSERT_EQ(staging.size(), 1u);
    EXPECT_EQ(lines[0], "STAGING=" + WideToUtf8(staging[0]) + "\n");
    EXPECT_TRUE(std::regex_match(lines[0], std::regex("STAGING=.*\\\\KavoruSetup-\\{[0-9A-F-]{36}\\}\n")));
    EXPECT_EQ(lines[1], "KAVORU_NATIVE_EXTRACTION_OK files=53\n");
    EXPECT_EQ(lines.back(), "KAVORU_NATIVE_INSTALLER_VERIFIED role=gateway\n");
    EXPECT_NE(result.standardOutput.find("Payload verified: 49 files"), std::string::npos);
    for (const std::string& line : lines) EXPECT_EQ(line.back(), '\n');

    // The extracted tree stays for inspection.
    EXPECT_TRUE(test::PathExists(staging[0] + L"\\content\\payload\\kavoru-gateway.exe"));
    EXPECT_TRUE(test::PathExists(staging[0] + L"\\content\\bootstrap\\Install-Package.ps1"));
}

TEST(ReadOnlyVerification, LongOutputFoldersWork) {
    // The staging tree below such a folder passes 260 characters (the deepest entry adds about
    // 110); every file of it must still be extracted, protected and verified.
    for (size_t length : {170u, 180u, 250u, 300u}) {
        std::wstring output = test::MakeScratchFolder(L"long");
        while (output.size() < length) {
            output += L"\\" + std::wstring(std::min<size_t>(100, length - output.size() - 1), L'o');
        }
        ASSERT_EQ(output.size(), length);
        test::WriteFileBytes(output + L"\\marker", "");
        const test::ProcessResult result = test::RunProcess(Installer(), {L"--verify-only", L"--output", output});
        EXPECT_EQ(result.standardError, "") << length;
        EXPECT_EQ(result.exitCode, 0u) << length << "\n" << result.standardOutput;
        EXPECT_TRUE(result.standardOutput.ends_with("KAVORU_NATIVE_INSTALLER_VERIFIED role=gateway\n")) << length;
    }
}

TEST(ReadOnlyVerification, AnOutputFolderWithATrailingSlash) {
    const std::wstring output = test::MakeScratchFolder(L"slash");
    const test::ProcessResult result = test::RunProcess(Installer(), {L"--verify-only", L"--output", output + L"/"});
    EXPECT_EQ(result.standardError, "");
    ASSERT_EQ(result.exitCode, 0u) << result.standardOutput;
    EXPECT_TRUE(result.standardOutput.starts_with("STAGING=" + WideToUtf8(output) + "\\KavoruSetup-{")) << result.standardOutput;
}

TEST(ReadOnlyVerification, ExtractOnlyBehavesTheSame) {
    const std::wstring output = test::MakeScratchFolder(L"both");
    const test::ProcessResult verify = test::RunProcess(Installer(), {L"--verify-only", L"--output", output});
    const test::ProcessResult extract =
        test::RunProcess(Installer(), {L"--extract-only", L"--output", output, L"--directory", L"C:\\ignored"});
    EXPECT_EQ(verify.exitCode, extract.exitCode);
    EXPECT_EQ(verify.standardError, extract.standardError);
    // Identical apart from the staging directory's name.
    const std::regex staging("KavoruSetup-\\{[0-9A-F-]{36}\\}");
    EXPECT_EQ(std::regex_replace(verify.standardOutput, staging, "KavoruSetup-{X}"),
              std::regex_replace(extract.standardOutput, staging, "KavoruSetup-{X}"));
    EXPECT_EQ(StagingDirectories(output).size(), 2u);
}

TEST(ReadOnlyVerification, TempIsTheDefaultOutputAndWaitParentZeroCountsAsAbsent) {
    const std::wstring temp = test::MakeScratchFolder(L"temp");
    const test::ProcessResult result =
        test::RunProcess(Installer(), {L"--verify-only", L"--wait-parent", L"0"}, {{L"TEMP", temp}});
    EXPECT_EQ(result.exitCode, 0u) << result.standardError;
    EXPECT_EQ(StagingDirectories(temp).size(), 1u);
}

TEST(ReadOnlyVerification, AFailedVerifyGivesItsCodeAndNoResultLine) {
    KAVORU_SKIP_WITHOUT_POWERSHELL_STANDIN();
    const std::wstring output = test::MakeScratchFolder(L"fails");
    const test::ProcessResult result = test::RunProcess(Installer(), {L"--verify-only", L"--output", output},
                                                        {{L"KAVORU_PS_EXIT_CODE", L"3"}});
    EXPECT_EQ(result.exitCode, 3u);
    EXPECT_EQ(result.standardError, "");
    EXPECT_NE(result.standardOutput.find("KAVORU_NATIVE_EXTRACTION_OK files=53\n"), std::string::npos);
    EXPECT_EQ(result.standardOutput.find("KAVORU_NATIVE_INSTALLER_VERIFIED"), std::string::npos);
}

TEST(ReadOnlyVerification, AFailureNamingAFolderWithLineBreaksStaysOneLine) {
    const std::wstring output = test::MakeScratchFolder(L"newline") + L"\\first\nsecond\r\tthird";
    const test::ProcessResult result = test::RunProcess(Installer(), {L"--verify-only", L"--output", output});
    EXPECT_EQ(result.exitCode, 1u);
    ASSERT_TRUE(result.standardError.starts_with("Kavoru installer failed: ")) << result.standardError;
    EXPECT_EQ(std::count(result.standardError.begin(), result.standardError.end(), '\n'), 1) << result.standardError;
    EXPECT_EQ(result.standardError.back(), '\n');
    EXPECT_EQ(result.standardError.find('\r'), std::string::npos) << result.standardError;
    EXPECT_EQ(result.standardError.find('\t'), std::string::npos) << result.standardError;
}

TEST(ReadOnlyVerification, RunsWithoutStandardOutput) {
    KAVORU_SKIP_WITHOUT_POWERSHELL_STANDIN();
    const std::wstring output = test::MakeScratchFolder(L"silent");
    const test::ProcessResult passing =
        test::RunProcess(Installer(), {L"--verify-only", L"--output", output}, {}, /*redirect=*/false);
    EXPECT_EQ(passing.exitCode, 0u);
    const test::ProcessResult failing = test::RunProcess(Installer(), {L"--verify-only", L"--output", output},
                                                         {{L"KAVORU_PS_EXIT_CODE", L"3"}}, /*redirect=*/false);
    EXPECT_EQ(failing.exitCode, 3u);
    EXPECT_EQ(StagingDirectories(output).size(), 2u);
}

TEST(ReadOnlyVerification, EachRoleReportsItself) {
    for (const wchar_t* role : {L"Server", L"Access"}) {
        const std::wstring output = test::MakeScratchFolder(L"role");
        const test::ProcessResult result = test::RunProcess(
            test::OutDirectory() + L"\\Kavoru" + role + L"Setup.exe", {L"--verify-only", L"--output", output});
        EXPECT_EQ(result.exitCode, 0u) << result.standardError;
        const std::string expected = std::string("KAVORU_NATIVE_INSTALLER_VERIFIED role=") +
                                     (role[0] == L'S' ? "server" : "access") + "\n";
        EXPECT_TRUE(result.standardOutput.ends_with(expected)) << result.standardOutput;
    }
}

TEST(ReadOnlyVerification, AFormatOnePackageExtractsToTheSameTree) {
    const std::wstring xpress = test::WindowsPathFromUnix(test::TestEnvironment("KAVORU_XPRESS_INSTALLER"));
    ASSERT_FALSE(xpress.empty());
    const std::wstring lzmsOutput = test::MakeScratchFolder(L"lzms");
    const std::wstring xpressOutput = test::MakeScratchFolder(L"xpress");
    const test::ProcessResult lzms = test::RunProcess(Installer(), {L"--extract-only", L"--output", lzmsOutput});
    const test::ProcessResult result = test::RunProcess(xpress, {L"--extract-only", L"--output", xpressOutput});
    ASSERT_EQ(result.exitCode, 0u) << result.standardError;
    ASSERT_EQ(lzms.exitCode, 0u) << lzms.standardError;
    EXPECT_EQ(test::ReadTree(StagingDirectories(xpressOutput).at(0)), test::ReadTree(StagingDirectories(lzmsOutput).at(0)));
}

}  // namespace
}  // namespace kavoru
