// Where a typed administrator password goes during a whole installation from the real window in
// this program: form, change request, the gateway program's validation, the install script and the
// installed gateway program's apply, all real. It must arrive (the stored configuration holds a
// new administrator with a salted hash), yet stand in no file below TEMP (staging directory,
// install directory) or ProgramData (the gateway's data folder), in no registry value and in no
// line of the window's log.
//
// Why a seam: the installer requires the package to carry a confirmed installation preset, and
// with a preset a new installation never asks for an administrator, so the password rows never
// show through the shipped inspection. The test therefore extracts the real package, takes the
// preset out of it (the payload manifest updated to match), tells the PowerShell stand-in to
// waive its preset requirement (KAVORU_PS_WAIVE_PRESET), and replaces only the start of the
// inspection: it asks the package's gateway program for the configuration and posts its answer
// as the inspection would, without the preset check. Everything after the answer is shipped code.
#include <windows.h>
#include <bcrypt.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "config/json_reader.h"
#include "core/log_sink.h"
#include "core/text_conversion.h"
#include "core/window_messages.h"
#include "package/payload_extraction.h"
#include "package/sha256.h"
#include "support/standin_only.h"
#include "support/test_support.h"
#include "transaction/child_process.h"
#include "transaction/config_inspection.h"
#include "ui/config_form.h"
#include "ui/installer_ui_state.h"
#include "ui/window_seams.h"
#include "window_test_support.h"

namespace kavoru::test {
namespace {

constexpr wchar_t kPresetName[] = L"installation-preset.json";

std::wstring Environment(const wchar_t* name) {
    wchar_t value[32768];
    const DWORD length = ::GetEnvironmentVariableW(name, value, 32768);
    return length > 0 && length < 32768 ? std::wstring(value, length) : std::wstring();
}

// 20 random characters from letters and digits, made at run time.
std::wstring RandomPassword() {
    static constexpr char kAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
    unsigned char bytes[20];
    EXPECT_EQ(::BCryptGenRandom(nullptr, bytes, sizeof bytes, BCRYPT_USE_SYSTEM_PREFERRED_RNG), 0);
    std::wstring password = L"Pw-";
    for (unsigned char b : bytes) password += static_cast<wchar_t>(kAlphabet[b % (sizeof kAlphabet - 1)]);
    return password;
}

std::string Utf16Bytes(const std::wstring& text) {
    return std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
}

// Files below `root` whose bytes hold any of `needles`.
std::vector<std::wstring> FilesHolding(const std::wstring& root, const std::vector<std::string>& needles) {
    std::vector<std::wstring> found;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(root, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (!it->is_regular_file(error)) continue;
        std::ifstream file(it->path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        for (const std::string& needle : needles) {
            if (bytes.find(needle) != std::string::npos) {
                found.push_back(it->path().wstring());
                break;
            }
        }
    }
    return found;
}

// The package without its preset, and the payload manifest next to the script without its line,
// so the script's own check of the payload still passes.
void TakeThePresetOutOfThePackage(const std::wstring& staging) {
    const std::wstring content = staging + L"\\content";
    ASSERT_TRUE(::DeleteFileW((content + L"\\payload\\" + kPresetName).c_str()));
    const std::wstring manifestPath = content + L"\\bootstrap\\payload-manifest.sha256";
    std::string manifest = ReadFileBytes(manifestPath);
    const std::string suffix = "  installation-preset.json";
    const size_t at = manifest.find(suffix);
    ASSERT_NE(at, std::string::npos) << manifest;
    const size_t start = manifest.rfind('\n', at);
    const size_t end = manifest.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    const size_t lineStart = start == std::string::npos ? 0 : start + 1;
    manifest.erase(lineStart, end + 1 - lineStart);
    WriteFileBytes(manifestPath, manifest);
}

// The inspection's read, posted as the inspection posts it, without its preset requirement.
void PostGatewayAnswer(HWND window) {
    const std::wstring program = InspectionStaging()->path + L"\\content\\payload\\kavoru-gateway.exe";
    std::string response;
    const DWORD code = RunChildProcess(program, {L"--installer-config-read"}, Environment(L"SystemRoot"),
                                       DiscardingSink(), std::nullopt, &response, 30000);
    ASSERT_EQ(code, 0u) << response;
    auto* tree = new JsonValue(ParseGatewayResponse(response));
    if (!::PostMessageW(window, WM_APP_CONFIG_READ, 0, reinterpret_cast<LPARAM>(tree))) delete tree;
}

bool PumpUntil(const std::function<bool()>& done, int seconds) {
    for (int i = 0; i < seconds * 20; ++i) {
        if (done()) return true;
        InstallerWindowTest::PumpFor(50);
    }
    return done();
}

using SecretPathTest = InstallerWindowTest;

TEST_F(SecretPathTest, ATypedPasswordArrivesOnlyThroughStandardInput) {
    KAVORU_SKIP_WITHOUT_POWERSHELL_STANDIN();
    const std::wstring temp = Environment(L"TEMP");
    const std::wstring scratch = MakeScratchFolder(L"secret-path");
    // The gateway's own data folder in this test's prefix; a configuration left by an earlier run
    // would make this an upgrade, which asks for no administrator.
    const std::wstring data = Environment(L"ProgramData") + L"\\Kavoru\\Gateway";
    ::DeleteFileW((data + L"\\gateway-config.json").c_str());
    // Inherited by the install script's stand-in.
    ASSERT_TRUE(::SetEnvironmentVariableW(L"KAVORU_PS_WAIVE_PRESET", L"1"));

    InspectionStaging() = ExtractEmbeddedPackage(temp, DiscardingSink());
    const std::wstring staging = InspectionStaging()->path;
    TakeThePresetOutOfThePackage(staging);

    settings.elevatedInstance = true;
    settings.installDirectory = scratch + L"\\install";
    // The gateway installs where the registration says: this test's folder.
    ASSERT_EQ(::RegSetKeyValueW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\KavoruGateway",
                                L"InstallLocation", REG_SZ, settings.installDirectory.c_str(),
                                static_cast<DWORD>((settings.installDirectory.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    ResetSeams();  // the real install worker, elevation check and form reading
    Seams().messageBox = [this](HWND, const wchar_t* text, const wchar_t* caption, UINT type) {
        messageBoxes.push_back({text, caption, type});
        return IDOK;
    };
    Seams().launchConfigInspection = [](HWND window) { PostGatewayAnswer(window); };
    Seams().runInInteractiveDesktop = [this](const std::wstring&) { ++managementPageRequests; };

    OpenWindow();
    ASSERT_TRUE(PumpUntil([] { return UiState().configRead; }, 60)) << Text(Controls().statusLabel);
    const ConfigFormControls& form = FormControls();
    ASSERT_TRUE(Visible(form.adminPasswordEdit)) << "the answer should ask for a new administrator";
    ASSERT_TRUE(Enabled(form.adminUserEdit));

    const std::wstring password = RandomPassword();
    const std::vector<std::string> needles = {WideToUtf8(password), Utf16Bytes(password)};
    ::SetWindowTextW(form.adminUserEdit, L"field-admin");
    ::SetWindowTextW(form.adminPasswordEdit, password.c_str());
    ::SetWindowTextW(form.confirmPasswordEdit, password.c_str());
    Click(Controls().primaryButton);
    ASSERT_TRUE(PumpUntil([] { return UiState().finished; }, 180)) << Text(Controls().statusLabel);
    EXPECT_TRUE(messageBoxes.empty()) << WideToUtf8(messageBoxes.front().text);
    ASSERT_TRUE(UiState().succeeded) << WideToUtf8(UiState().logText);
    EXPECT_TRUE(UiState().configApplied.load());
    // "安装完成，配置已生效。" stood until the management page was requested.
    EXPECT_EQ(Text(Controls().statusLabel), L"安装已完成，已请求打开管理页。未出现可重试或复制地址。");
    EXPECT_TRUE(UiState().pendingConfigPatch.empty());
    EXPECT_EQ(Text(form.adminPasswordEdit), L"");

    // It arrived: the applied configuration has the new administrator, as a salted hash only.
    const std::string stored = ReadFileBytes(data + L"\\gateway-config.json");
    EXPECT_NE(stored.find("\"username\":\"field-admin\""), std::string::npos) << stored;
    EXPECT_NE(stored.find("PBKDF2-SHA256"), std::string::npos) << stored;

    // Nowhere else: not in the window's log, in no file below TEMP (the staging directory with
    // install.log, the install directory, the data folder, the stand-in's logs)...
    EXPECT_EQ(UiState().logText.find(password), std::wstring::npos);
    EXPECT_TRUE(PathExists(staging + L"\\install.log"));
    // The search itself finds a planted copy (so an empty result means something).
    const std::wstring planted = scratch + L"\\planted.bin";
    WriteFileBytes(planted, "x" + needles[1]);
    EXPECT_EQ(FilesHolding(temp, needles), std::vector<std::wstring>{planted});
    ::DeleteFileW(planted.c_str());
    for (const std::wstring& file : FilesHolding(temp, needles)) ADD_FAILURE() << "holds the password: " << WideToUtf8(file);
    for (const std::wstring& file : FilesHolding(Environment(L"ProgramData"), needles)) {
        ADD_FAILURE() << "holds the password: " << WideToUtf8(file);
    }
    // ...and in no registry value: both hives exported as reg.exe sees them, searched, removed.
    for (const wchar_t* hive : {L"HKLM", L"HKCU"}) {
        const std::wstring exported = scratch + L"\\" + hive + L".reg";
        const ProcessResult result =
            RunProcess(Environment(L"SystemRoot") + L"\\system32\\reg.exe", {L"export", hive, exported, L"/y"});
        ASSERT_EQ(result.exitCode, 0u) << result.standardError;
        const std::string bytes = ReadFileBytes(exported);
        if (hive == std::wstring(L"HKLM")) {
            EXPECT_NE(bytes.find(Utf16Bytes(L"InstallLocation")), std::string::npos) << "the export lacks the registration";
        }
        for (const std::string& needle : needles) EXPECT_EQ(bytes.find(needle), std::string::npos) << WideToUtf8(hive);
        ::DeleteFileW(exported.c_str());
    }
    EXPECT_EQ(managementPageRequests, 1);
    ::SetEnvironmentVariableW(L"KAVORU_PS_WAIVE_PRESET", nullptr);
}

}  // namespace
}  // namespace kavoru::test
