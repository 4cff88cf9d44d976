// The sample gateway program, built for the package, run the way the installer runs it: its
// answers go through the installer's own reader, snapshot and change request. Each test gives
// the program a private folder (its copy, optionally the sample preset beside it, and its data
// folder through KAVORU_GATEWAY_DATA_DIR).
#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>

#include <aclapi.h>
#include <sddl.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "config/change_request.h"
#include "config/config_snapshot.h"
#include "config/json_reader.h"
#include "config/json_writer.h"
#include "core/text_conversion.h"
#include "core/wine_platform.h"
#include "support/test_support.h"
#include "win/unique_handle.h"

namespace kavoru {
namespace {

using win::UniqueHandle;

// Build paths arrive as host paths; Wine shows the host's root as drive Z:.
std::wstring HostPathToWindows(const char* path) {
    std::wstring wide = Utf8ToWide(path);
    if (!wide.empty() && wide[0] == L'/') wide = L"Z:" + wide;
    for (wchar_t& c : wide) {
        if (c == L'/') c = L'\\';
    }
    return wide;
}

struct GatewayRun {
    DWORD exitCode = 0;
    std::string output;
};

class GatewayProgram : public ::testing::Test {
protected:
    void SetUp() override {
        static std::atomic<int> counter{0};
        wchar_t temp[MAX_PATH + 1];
        ASSERT_GT(::GetTempPathW(MAX_PATH + 1, temp), 0u);
        // Wine reuses process ids from run to run; the start time keeps folders of runs apart.
        folder_ = std::filesystem::path(temp) / (L"kavoru-gateway-test-" + std::to_wstring(::GetCurrentProcessId()) +
                                                 L"-" + std::to_wstring(::GetTickCount64()) + L"-" +
                                                 std::to_wstring(counter++));
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        std::filesystem::copy_file(HostPathToWindows(test::TestEnvironment("KAVORU_GATEWAY_EXE").c_str()), Program());
        ASSERT_TRUE(::SetEnvironmentVariableW(L"KAVORU_GATEWAY_DATA_DIR", DataFolder().c_str()));
    }

    void TearDown() override {
        ::SetEnvironmentVariableW(L"KAVORU_GATEWAY_DATA_DIR", nullptr);
        // A planted link goes by itself first: the library's removal cannot take one whose
        // target is gone.
        ::DeleteFileW(ConfigurationFile().c_str());
        ::RemoveDirectoryW(DataFolder().c_str());
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    std::wstring Program() const { return (folder_ / L"kavoru-gateway.exe").wstring(); }
    std::wstring DataFolder() const { return (folder_ / L"data").wstring(); }
    std::filesystem::path ConfigurationFile() const { return folder_ / L"data" / L"gateway-config.json"; }

    void AddSamplePreset() {
        std::filesystem::copy_file(HostPathToWindows(test::TestEnvironment("KAVORU_SAMPLE_PRESET").c_str()), folder_ / L"installation-preset.json");
    }

    // Runs the program with one argument, hands it `input` on standard input and collects
    // standard output and standard error together, as the installer's child runner does.
    GatewayRun Run(const wchar_t* argument, const std::string& input = {}) const {
        SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
        UniqueHandle inputRead, inputWrite, outputRead, outputWrite;
        EXPECT_TRUE(::CreatePipe(inputRead.receive(), inputWrite.receive(), &inheritable, 0));
        EXPECT_TRUE(::CreatePipe(outputRead.receive(), outputWrite.receive(), &inheritable, 0));
        ::SetHandleInformation(inputWrite.get(), HANDLE_FLAG_INHERIT, 0);
        ::SetHandleInformation(outputRead.get(), HANDLE_FLAG_INHERIT, 0);

        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = inputRead.get();
        startup.hStdOutput = outputWrite.get();
        startup.hStdError = outputWrite.get();
        std::wstring commandLine = L"\"" + Program() + L"\" " + argument;
        PROCESS_INFORMATION process{};
        if (!::CreateProcessW(Program().c_str(), commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                              nullptr, &startup, &process)) {
            ADD_FAILURE() << "CreateProcess failed: " << ::GetLastError();
            return {};
        }
        UniqueHandle processHandle(process.hProcess), threadHandle(process.hThread);
        inputRead.reset();
        outputWrite.reset();

        std::thread writer([&] {
            DWORD written = 0;
            if (!input.empty()) ::WriteFile(inputWrite.get(), input.data(), static_cast<DWORD>(input.size()), &written, nullptr);
            inputWrite.reset();
        });
        GatewayRun run;
        char buffer[4096];
        DWORD read = 0;
        while (::ReadFile(outputRead.get(), buffer, sizeof buffer, &read, nullptr) && read > 0) run.output.append(buffer, read);
        writer.join();
        ::WaitForSingleObject(processHandle.get(), INFINITE);
        ::GetExitCodeProcess(processHandle.get(), &run.exitCode);
        return run;
    }

    // A read that the installer accepts, turned into its snapshot.
    ConfigSnapshot ReadSnapshot() const {
        const GatewayRun run = Run(L"--installer-config-read");
        EXPECT_EQ(run.exitCode, 0u) << run.output;
        ConfigSnapshot snapshot;
        BuildSnapshot(snapshot, ParseGatewayResponse(run.output));
        return snapshot;
    }

    std::filesystem::path folder_;
};

JsonValue UnchangedEdit(const ConfigSnapshot& snapshot) {
    return ApplyPresetServers(snapshot, Member(snapshot.response, "config"));
}

// The refusal the installer would show: a non-zero exit code and a failed envelope with a text.
void ExpectRefused(const GatewayRun& run, const std::wstring& message) {
    EXPECT_NE(run.exitCode, 0u) << run.output;
    const JsonValue response = ParseGatewayResponse(run.output);
    EXPECT_FALSE(ResponseSucceeded(response)) << run.output;
    EXPECT_EQ(ResponseErrorText(response), message) << run.output;
}

void ExpectAccepted(const GatewayRun& run) {
    EXPECT_EQ(run.exitCode, 0u) << run.output;
    EXPECT_TRUE(ResponseSucceeded(ParseGatewayResponse(run.output))) << run.output;
}

TEST_F(GatewayProgram, ReadResponseOfANewMachineIsAcceptedWithThePreset) {
    AddSamplePreset();
    const ConfigSnapshot snapshot = ReadSnapshot();
    EXPECT_TRUE(PresetAvailable(snapshot));
    EXPECT_TRUE(PresetApplies(snapshot));
    EXPECT_FALSE(NeedsAdministrator(snapshot));
    EXPECT_EQ(AsText(Member(snapshot.response, "mode")), "new");
    EXPECT_EQ(AsText(Member(snapshot.response, "installationPresetAdminUsername")), "kavoru-admin");
    // Nothing of the preset's credential reaches the installer.
    EXPECT_EQ(SerializeJson(snapshot.response).find("credential"), std::string::npos);
    // Reading twice without a change reads the same state.
    EXPECT_TRUE(Equals(Member(ReadSnapshot().response, "snapshotFingerprint"),
                       Member(snapshot.response, "snapshotFingerprint")));
}

TEST_F(GatewayProgram, ListsTheMachinesRealAdapters) {
    std::set<std::string> expected;
    ULONG size = 64 * 1024;
    std::string buffer(size, '\0');
    ASSERT_EQ(::GetAdaptersAddresses(AF_UNSPEC, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST, nullptr,
                                     reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size),
              static_cast<ULONG>(NO_ERROR));
    for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); a != nullptr; a = a->Next) {
        if (a->IfType != IF_TYPE_SOFTWARE_LOOPBACK && a->IfType != IF_TYPE_TUNNEL) {
            expected.insert(std::string(a->AdapterName) + " " + WideToUtf8(a->FriendlyName));
        }
    }
    ASSERT_FALSE(expected.empty()) << "the test machine shows no network adapter";

    AddSamplePreset();
    const ConfigSnapshot snapshot = ReadSnapshot();
    std::set<std::string> listed;
    for (const JsonValue& nic : Member(snapshot.response, "nics").items) {
        listed.insert(AsText(Member(nic, "stableId")) + " " + AsText(Member(nic, "name")));
    }
    EXPECT_EQ(listed, expected);
    EXPECT_FALSE(snapshot.adapterChoices.empty());
}

TEST_F(GatewayProgram, AcceptsAndAppliesARequestBuiltFromItsSnapshot) {
    AddSamplePreset();
    const ConfigSnapshot snapshot = ReadSnapshot();
    JsonValue edited = UnchangedEdit(snapshot);
    MemberOrInsert(edited, "gatewayName") = MakeString("车间网关-7");
    MemberOrInsert(edited, "directAccessPort") = MakeInteger(24000);
    MemberOrInsert(edited, "remoteAccessEnabled") = MakeBoolean(true);
    if (!snapshot.adapterChoices.empty()) {
        MemberOrInsert(edited, "uplink") = snapshot.adapterChoices.back().selection;
        MemberOrInsert(edited, "uplinkAutoDetect") = MakeBoolean(false);
    }
    const std::string request = SerializeJson(BuildChangeRequest(snapshot, edited, "ignored-name", ""));

    ExpectAccepted(Run(L"--installer-config-validate", request));
    EXPECT_FALSE(std::filesystem::exists(ConfigurationFile())) << "validation must not write";
    ExpectAccepted(Run(L"--installer-config-apply", request));

    const ConfigSnapshot after = ReadSnapshot();
    const JsonValue& config = Member(after.response, "config");
    EXPECT_EQ(AsText(Member(after.response, "mode")), "upgrade");
    EXPECT_EQ(AsText(Member(config, "gatewayName")), "车间网关-7");
    EXPECT_EQ(AsInteger(Member(config, "directAccessPort")), 24000);
    EXPECT_TRUE(AsFlag(Member(config, "remoteAccessEnabled")));
    EXPECT_EQ(AsText(Member(config, "rendezvousServer")), "rendezvous.kavoru.example");
    EXPECT_EQ(AsText(Member(config, "relayServer")), "relay.kavoru.example");
    EXPECT_EQ(AsText(Member(config, "apiServer")), "api.kavoru.example");
    if (!snapshot.adapterChoices.empty()) {
        EXPECT_TRUE(Equals(Member(config, "uplink"), snapshot.adapterChoices.back().selection));
    }
    EXPECT_TRUE(AsFlag(Member(after.response, "hasAdmin")));
    EXPECT_EQ(AsText(Member(after.response, "adminUsername")), "kavoru-admin");
    EXPECT_FALSE(Equals(Member(after.response, "snapshotFingerprint"), Member(snapshot.response, "snapshotFingerprint")));
    EXPECT_TRUE(PresetAvailable(after));
    EXPECT_FALSE(PresetApplies(after));

    // The request that was applied is now stale; so is any other made from the old read.
    ExpectRefused(Run(L"--installer-config-validate", request), L"网关配置在检查后已发生变化，请重新检测后再试。");
    // On the upgrade, an unchanged form is accepted and the preset may not be applied again.
    ExpectAccepted(Run(L"--installer-config-validate", SerializeJson(BuildChangeRequest(after, UnchangedEdit(after), "", ""))));
    JsonValue again = BuildChangeRequest(after, UnchangedEdit(after), "", "");
    MemberOrInsert(again, "applyInstallationPreset") = MakeBoolean(true);
    ExpectRefused(Run(L"--installer-config-validate", SerializeJson(again)), L"升级安装保留现有配置，不能重新应用预置参数。");
}

TEST_F(GatewayProgram, RefusesBadRequestsWithAMessageForTheUser) {
    AddSamplePreset();
    const ConfigSnapshot snapshot = ReadSnapshot();
    const JsonValue good = BuildChangeRequest(snapshot, UnchangedEdit(snapshot), "", "");
    const auto variant = [&](auto change) {
        JsonValue request = good;
        change(request);
        return SerializeJson(request);
    };
    const auto patch = [](JsonValue& request) -> JsonValue& { return MemberOrInsert(request, "patch"); };

    struct {
        const char* name;
        std::string request;
        std::wstring message;
    } cases[] = {
        {"stale fingerprint",
         variant([](JsonValue& r) { MemberOrInsert(r, "snapshotFingerprint") = MakeString(std::string(64, 'A')); }),
         L"网关配置在检查后已发生变化，请重新检测后再试。"},
        {"port below range", variant([&](JsonValue& r) { MemberOrInsert(patch(r), "directAccessPort") = MakeInteger(80); }),
         L"直连端口须为1024至65535，且不能使用本机管理端口20709。"},
        {"management port",
         variant([&](JsonValue& r) { MemberOrInsert(patch(r), "directAccessPort") = MakeInteger(20709); }),
         L"直连端口须为1024至65535，且不能使用本机管理端口20709。"},
        {"preset server overridden",
         variant([&](JsonValue& r) { MemberOrInsert(patch(r), "rendezvousServer") = MakeString("evil.example"); }),
         L"预置的服务器地址不能修改。"},
        {"relay server patched",
         variant([&](JsonValue& r) { MemberOrInsert(patch(r), "relayServer") = MakeString("relay.kavoru.example"); }),
         L"“中继服务器”只能由安装包预置参数设置。"},
        {"name of the wrong kind", variant([&](JsonValue& r) { MemberOrInsert(patch(r), "gatewayName") = MakeInteger(7); }),
         L"“网关名称”的类型不正确。"},
        {"port as text", variant([&](JsonValue& r) { MemberOrInsert(patch(r), "directAccessPort") = MakeString("24000"); }),
         L"“直连端口”的类型不正确。"},
        {"flag as text", variant([&](JsonValue& r) { MemberOrInsert(patch(r), "fileAccessEnabled") = MakeString("true"); }),
         L"“允许文件访问”的类型不正确。"},
        {"control character in a name",
         variant([&](JsonValue& r) { MemberOrInsert(patch(r), "gatewayName") = MakeString("a\nb"); }),
         L"“网关名称”不能包含控制字符，且不能超过4096个字符。"},
        {"unknown adapter",
         variant([&](JsonValue& r) { MemberOrInsert(patch(r), "device") = MakeAdapterSelection("{gone}", "x", "", ""); }),
         L"所选“设备网卡”当前不存在，请重新检测。"},
        {"adapter selection missing a member",
         variant([&](JsonValue& r) {
             JsonValue selection = EmptyAdapterSelection();
             selection.members.erase("macHint");
             MemberOrInsert(patch(r), "uplink") = selection;
         }),
         L"“上联网卡”的格式不正确。"},
        {"unknown setting", variant([&](JsonValue& r) { MemberOrInsert(patch(r), "colour") = MakeString("red"); }),
         L"配置请求包含无法识别的设置。"},
        {"preset not applied on a new installation", variant([](JsonValue& r) { r.members.erase("applyInstallationPreset"); }),
         L"首次安装须应用安装包预置参数。"},
        {"administrator beside the preset",
         variant([](JsonValue& r) {
             JsonValue& admin = MemberOrInsert(r, "admin");
             admin = MakeObject();
             MemberOrInsert(admin, "username") = MakeString("me");
             MemberOrInsert(admin, "password") = MakeString("long enough");
         }),
         L"应用预置参数时不能另设管理员。"},
        {"version 2", variant([](JsonValue& r) { MemberOrInsert(r, "version") = MakeInteger(2); }),
         L"配置请求的版本不受支持，请使用匹配的安装程序。"},
        {"not JSON", "{\"version\":1,", L"配置请求格式无效，请重新检测后再试。"},
        {"empty input", "", L"配置请求格式无效，请重新检测后再试。"},
        {"over 16384 bytes", std::string(16385, ' '), L"配置请求过长，请缩短输入。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectRefused(Run(L"--installer-config-validate", c.request), c.message);
        ExpectRefused(Run(L"--installer-config-apply", c.request), c.message);
    }
    EXPECT_FALSE(std::filesystem::exists(ConfigurationFile())) << "a refused request must not write";
    ExpectAccepted(Run(L"--installer-config-validate", SerializeJson(good)));
}

TEST_F(GatewayProgram, StoresANewAdministratorOnlyAsASaltedHash) {
    // No preset: the installer asks for an administrator.
    const ConfigSnapshot snapshot = ReadSnapshot();
    EXPECT_FALSE(PresetAvailable(snapshot));
    ASSERT_TRUE(NeedsAdministrator(snapshot));
    const std::string password = "Correct-Horse-42";

    JsonValue shortPassword = BuildChangeRequest(snapshot, UnchangedEdit(snapshot), "admin", "short");
    ExpectRefused(Run(L"--installer-config-validate", SerializeJson(shortPassword)), L"管理员密码须为8至256个字符。");
    JsonValue withoutAdmin = BuildChangeRequest(snapshot, UnchangedEdit(snapshot), "admin", password);
    withoutAdmin.members.erase("admin");
    ExpectRefused(Run(L"--installer-config-validate", SerializeJson(withoutAdmin)), L"请设置管理员账号和密码。");

    const std::string request = SerializeJson(BuildChangeRequest(snapshot, UnchangedEdit(snapshot), "运维", password));
    const GatewayRun validated = Run(L"--installer-config-validate", request);
    ExpectAccepted(validated);
    const GatewayRun applied = Run(L"--installer-config-apply", request);
    ExpectAccepted(applied);
    EXPECT_EQ(validated.output.find(password), std::string::npos);
    EXPECT_EQ(applied.output.find(password), std::string::npos);

    const std::string stored = [&] {
        std::string bytes;
        FILE* file = _wfopen(ConfigurationFile().c_str(), L"rb");
        EXPECT_NE(file, nullptr);
        if (file == nullptr) return bytes;
        char chunk[4096];
        for (size_t n; (n = fread(chunk, 1, sizeof chunk, file)) > 0;) bytes.append(chunk, n);
        fclose(file);
        return bytes;
    }();
    EXPECT_EQ(stored.find(password), std::string::npos);
    const JsonValue document = ParseGatewayResponse(stored);
    const JsonValue& credential = Member(Member(document, "admin"), "credential");
    EXPECT_EQ(AsText(Member(credential, "algorithm")), "PBKDF2-SHA256");
    EXPECT_EQ(AsText(Member(credential, "salt")).size(), 32u);
    EXPECT_EQ(AsText(Member(credential, "hash")).size(), 64u);

    const ConfigSnapshot after = ReadSnapshot();
    EXPECT_TRUE(AsFlag(Member(after.response, "hasAdmin")));
    EXPECT_EQ(AsText(Member(after.response, "adminUsername")), "运维");
    EXPECT_EQ(SerializeJson(after.response).find(password), std::string::npos);

    // The existing administrator stays as it is.
    JsonValue replace = BuildChangeRequest(after, UnchangedEdit(after), "", "");
    JsonValue& admin = MemberOrInsert(replace, "admin");
    admin = MakeObject();
    MemberOrInsert(admin, "username") = MakeString("other");
    MemberOrInsert(admin, "password") = MakeString("another-password");
    ExpectRefused(Run(L"--installer-config-validate", SerializeJson(replace)), L"已有管理员，安装时不能更改管理员账号或密码。");
}

TEST_F(GatewayProgram, ADamagedConfigurationIsReportedAndKept) {
    std::filesystem::create_directories(DataFolder());
    const std::string damaged = "{\"formatVersion\":1,\"config\":";
    {
        FILE* file = _wfopen(ConfigurationFile().c_str(), L"wb");
        ASSERT_NE(file, nullptr);
        fwrite(damaged.data(), 1, damaged.size(), file);
        fclose(file);
    }
    AddSamplePreset();
    const GatewayRun read = Run(L"--installer-config-read");
    ExpectRefused(read, L"无法读取网关配置，请重试。");
    EXPECT_NE(read.output.find("Gateway configuration file is damaged"), std::string::npos) << read.output;
    EXPECT_EQ(std::filesystem::file_size(ConfigurationFile()), damaged.size());
}

std::string ReadHostFile(const char* hostPath) {
    std::ifstream file(std::filesystem::path(HostPathToWindows(hostPath)), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The data-folder door for tests is compiled into the test build only, never into the program the
// package carries.
TEST(GatewayProgramBuilds, OnlyTheTestBuildKnowsTheDataFolderOverride) {
    const std::wstring name = L"KAVORU_GATEWAY_DATA_DIR";
    const std::string wide(reinterpret_cast<const char*>(name.data()), name.size() * sizeof(wchar_t));
    const std::string testBuild = ReadHostFile(test::TestEnvironment("KAVORU_GATEWAY_EXE").c_str());
    const std::string shipped = ReadHostFile(test::TestEnvironment("KAVORU_SHIPPED_GATEWAY_EXE").c_str());
    ASSERT_GT(shipped.size(), 0u);
    EXPECT_NE(testBuild.find(wide), std::string::npos) << "the search cannot see the name";
    EXPECT_EQ(shipped.find(wide), std::string::npos);
}

// A preset that is there but unusable is the package's fault: both exchanges refuse, instead of
// going on as if there were none and asking for a new administrator.
TEST_F(GatewayProgram, AnInvalidPresetIsRefusedByEveryExchange) {
    const std::string sample = ReadHostFile(test::TestEnvironment("KAVORU_SAMPLE_PRESET").c_str());
    const auto altered = [&](const std::string& from, const std::string& to) {
        std::string preset = sample;
        preset.replace(preset.find(from), from.size(), to);
        return preset;
    };
    AddSamplePreset();
    const ConfigSnapshot snapshot = ReadSnapshot();
    const std::string request = SerializeJson(BuildChangeRequest(snapshot, UnchangedEdit(snapshot), "", ""));
    for (const std::string& preset : {altered("\"confirmed\": true", "\"confirmed\": false"),
                                      altered("\"iterations\": 600000", "\"iterations\": 1000"),
                                      altered("\"apiServer\": \"api.kavoru.example\"", "\"apiServer\": \"\""),
                                      std::string("{\"formatVersion\":1,\"confirmed\":true}"), std::string("not json")}) {
        std::ofstream(folder_ / L"installation-preset.json", std::ios::binary | std::ios::trunc) << preset;
        for (const wchar_t* exchange : {L"--installer-config-read", L"--installer-config-validate"}) {
            const GatewayRun run = Run(exchange, request);
            ExpectRefused(run, L"安装包中的预置参数无效，请使用供应商提供的完整安装包。");
            EXPECT_NE(run.output.find("Installation preset is invalid: "), std::string::npos) << run.output;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(ConfigurationFile()));
}

// Nothing of the administrator's password hash may land where a link planted in the data folder's
// place points.
TEST_F(GatewayProgram, ADataFolderThatIsALinkIsRefused) {
    AddSamplePreset();
    const ConfigSnapshot snapshot = ReadSnapshot();
    const std::string request = SerializeJson(BuildChangeRequest(snapshot, UnchangedEdit(snapshot), "", ""));
    const std::filesystem::path elsewhere = folder_ / L"elsewhere";
    std::filesystem::create_directories(elsewhere);
    ASSERT_TRUE(test::MakeDirectoryLink(elsewhere.wstring(), DataFolder()));

    const GatewayRun run = Run(L"--installer-config-apply", request);
    ExpectRefused(run, L"无法保存网关配置，请重试。");
    EXPECT_NE(run.output.find("Gateway data folder is not a plain folder: "), std::string::npos) << run.output;
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere)) << "written through the link";
}

TEST_F(GatewayProgram, PresetCredentialsAreMadeOnlyForPasswordsOfEightTo256Characters) {
    const struct {
        std::string input;
        bool accepted;
    } cases[] = {
        {"1234567\n", false},
        {"12345678\r\n", true},
        {std::string(256, 'x') + "\n", true},
        {std::string(257, 'x') + "\n", false},
        {std::string(128, 'x') + "密码\n", true},  // characters, not bytes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input.size());
        const GatewayRun run = Run(L"--make-preset-credential", c.input);
        if (c.accepted) {
            ExpectAccepted(run);
            EXPECT_EQ(Member(ParseGatewayResponse(run.output), "credential").kind, JsonKind::Object) << run.output;
        } else {
            ExpectRefused(run, L"管理员密码须为8至256个字符。");
        }
    }
}

TEST_F(GatewayProgram, ADataFolderInsideALinkIsRefused) {
    // Whoever owns the folder above the data folder could swap the data folder; a link there is
    // refused like one in the data folder's own place.
    AddSamplePreset();
    const ConfigSnapshot snapshot = ReadSnapshot();
    const std::string request = SerializeJson(BuildChangeRequest(snapshot, UnchangedEdit(snapshot), "", ""));
    const std::filesystem::path elsewhere = folder_ / L"elsewhere";
    const std::filesystem::path linked = folder_ / L"linked";
    std::filesystem::create_directories(elsewhere);
    ASSERT_TRUE(test::MakeDirectoryLink(elsewhere.wstring(), linked.wstring()));
    ASSERT_TRUE(::SetEnvironmentVariableW(L"KAVORU_GATEWAY_DATA_DIR", (linked / L"data").c_str()));

    const GatewayRun run = Run(L"--installer-config-apply", request);
    ExpectRefused(run, L"无法保存网关配置，请重试。");
    std::string shown;  // as the answer's JSON text writes it
    for (char c : WideToUtf8(linked.wstring())) shown += c == '\\' ? std::string("\\\\") : std::string(1, c);
    EXPECT_NE(run.output.find("Gateway data folder is not a plain folder: " + shown), std::string::npos) << run.output;
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere)) << "written through the link";
    ::RemoveDirectoryW(linked.c_str());  // the link itself, before the folder's removal meets it
}

TEST_F(GatewayProgram, AConfigurationFileThatIsALinkIsNotFollowed) {
    AddSamplePreset();
    const ConfigSnapshot snapshot = ReadSnapshot();
    ExpectAccepted(Run(L"--installer-config-apply",
                       SerializeJson(BuildChangeRequest(snapshot, UnchangedEdit(snapshot), "", ""))));
    // The stored file moves away; a link to it takes its place.
    const std::filesystem::path moved = folder_ / L"stored-elsewhere.json";
    std::filesystem::rename(ConfigurationFile(), moved);
    if (!test::MakeDirectoryLink(moved.wstring(), ConfigurationFile().wstring())) {
        GTEST_SKIP() << "the platform shows no link to a file as a reparse point (Wine: a Unix link to a file reads "
                        "as the file itself)";
    }

    const GatewayRun run = Run(L"--installer-config-read");
    ExpectRefused(run, L"无法读取网关配置，请重试。");
    EXPECT_NE(run.output.find("Gateway file is not a plain file: "), std::string::npos) << run.output;
}

// Windows keeps the owner and the list on the folder; Wine makes both up from the Unix file, so
// there the rule is shown by GatewayRules.DataFolderTrustsOnlyAdministratorsSystemAndItsOwnAccount.
TEST_F(GatewayProgram, AnExistingDataFolderGetsTheProtectedList) {
    // Made beforehand with the default list, as the install script or a user would.
    std::filesystem::create_directories(DataFolder());
    AddSamplePreset();
    const ConfigSnapshot snapshot = ReadSnapshot();
    ExpectAccepted(Run(L"--installer-config-apply",
                       SerializeJson(BuildChangeRequest(snapshot, UnchangedEdit(snapshot), "", ""))));

    PSECURITY_DESCRIPTOR applied = nullptr;
    PACL list = nullptr;
    ASSERT_EQ(::GetNamedSecurityInfoW(DataFolder().c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                      &list, nullptr, &applied),
              ERROR_SUCCESS);
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ::GetSecurityDescriptorControl(applied, &control, &revision);
    LPWSTR text = nullptr;
    ::ConvertSecurityDescriptorToStringSecurityDescriptorW(applied, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text,
                                                          nullptr);
    const std::wstring sddl = text != nullptr ? text : L"";
    ::LocalFree(text);
    ::LocalFree(applied);
    if ((control & SE_DACL_PROTECTED) == 0 && IsWinePlatform()) {
        GTEST_SKIP() << "runs on Windows: Wine keeps no access list on files (read back: " << WideToUtf8(sddl) << ")";
    }
    EXPECT_EQ(sddl, L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)");
}

TEST_F(GatewayProgram, RefusesAnUnknownCommandLine) {
    const GatewayRun run = Run(L"--installer-config-write");
    EXPECT_EQ(run.exitCode, 2u);
    EXPECT_EQ(ResponseErrorText(ParseGatewayResponse(run.output)), L"无法识别的命令行参数。");
}

}  // namespace
}  // namespace kavoru
