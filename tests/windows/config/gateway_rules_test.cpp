// The gateway program's own rules on a state made up in the test: every refusal of a change
// request, what applying writes, and the read response's lists and warnings.
#include <windows.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"

#include "config/config_snapshot.h"
#include "config/json_reader.h"
#include "config/json_writer.h"
#include "data_folder.h"
#include "installation_preset.h"
#include "read_response.h"
#include "request_validation.h"
#include "stored_configuration.h"

namespace kavoru::gateway {
namespace {

using test::FailureOf;

// The made-up state and the requests built in this file share this text, so the refusals below
// come from the other rules and not from a stale fingerprint.
const char* const kFingerprint = "AB00000000000000000000000000000000000000000000000000000000000000";

// The reference leads into the node itself, so assigning through it changes the document. A
// missing member is inserted first, which lets the tests build objects member by member.
JsonValue& At(JsonValue& node, const std::string& key) { return MemberOrInsert(node, key); }

// A complete preset that the checks accept. PresetChecks serializes it and replaces fragments such
// as "iterations":600000 by exact text, so a value changed here must be changed in its fault list
// too.
JsonValue Preset() {
    return ParseGatewayResponse(R"({"formatVersion":1,"confirmed":true,
      "administrator":{"username":"preset-admin","credential":{"algorithm":"PBKDF2-SHA256","iterations":600000,
        "salt":"00112233445566778899aabbccddeeff","hash":"0000000000000000000000000000000000000000000000000000000000000000"}},
      "servers":{"rendezvousServer":"rv.example","relayServer":"relay.example","apiServer":"api.example"}})");
}

// A state on which nothing has been configured: the flag that Upgrade sets is left at its default.
// Without a preset the optional stays empty, so code that reads it must test it first.
GatewayState NewMachine(bool withPreset) {
    GatewayState state;
    state.stored = DefaultStoredConfiguration("host-1");
    state.fingerprint = kFingerprint;
    if (withPreset) state.preset = Preset();
    // The values stand in the order identifier, name, MAC, connected, addresses. The first adapter
    // is connected and has two addresses; the second is neither connected nor addressed, which
    // gives the rules both extremes to work on.
    state.adapters = {{"{A}", "以太网", "02-00-00-00-00-01", true, {"192.168.1.10", "10.0.0.2"}},
                      {"{B}", "Wi-Fi", "", false, {}}};
    return state;
}

// Builds on NewMachine(true), so a preset is present here even though the machine is already
// configured. Without an administrator the stored document keeps whatever the default holds for
// "admin".
GatewayState Upgrade(bool withAdmin) {
    GatewayState state = NewMachine(true);
    state.configured = true;
    if (withAdmin) {
        JsonValue& admin = At(state.stored, "admin");
        admin = MakeObject();
        At(admin, "username") = MakeString("ops");
        // Borrowing the preset's credential gives the stored administrator a complete one without
        // deriving a hash. It relies on the preset being there, which NewMachine(true) ensures.
        At(admin, "credential") = Member(Member(*state.preset, "administrator"), "credential");
    }
    return state;
}

// The extra text is raw JSON placed after the empty patch, so it must begin with a comma:
// ,"debug":true yields {"version":1, the fingerprint, "patch":{},"debug":true}. With no extra text
// the request changes nothing and names no administrator.
JsonValue Request(const std::string& extra = {}) {
    return ParseGatewayResponse(R"({"version":1,"snapshotFingerprint":")" + std::string(kFingerprint) +
                                R"(","patch":{})" + extra + "}");
}

// The name goes into the JSON text unescaped, so a caller must not pass quotes, backslashes or
// control characters. Otherwise the parser would fail before the rule under test is reached.
JsonValue NamePatch(const std::string& name) {
    return ParseGatewayResponse(R"({"version":1,"snapshotFingerprint":")" + std::string(kFingerprint) +
                                R"(","patch":{"gatewayName":")" + name + R"("}})");
}

// The fill constructor of std::string repeats a single byte only. This repeats a whole UTF-8
// sequence, so the count is a count of characters.
std::string Repeated(const char* text, int count) {
    std::string repeated;
    for (int i = 0; i < count; ++i) repeated += text;
    return repeated;
}

// Takes the place of the real key derivation. It keeps only the password's length in bytes, which
// lets a test prove that the password arrived here and that its text went no further.
JsonValue FakeCredential(std::string_view password) {
    JsonValue credential = MakeObject();
    At(credential, "derivedFrom") = MakeInteger(static_cast<std::int64_t>(password.size()));
    return credential;
}

// Checks each request against its own state and compares the whole refusal text, so a changed
// wording fails here as well as a changed rule.
TEST(GatewayRules, RefusalTexts) {
    // A valid administrator that several rows share, so that a refusal in those rows is due to the
    // state or to another member, not to the account itself.
    const std::string admin = R"(,"admin":{"username":"me","password":"long enough"})";
    // The rows for long texts pin down the unit of the limit. "网" has 3 bytes but one UTF-16 unit,
    // so 4096 of them pass with 12,288 bytes. The character F0 9F 98 80 has two units, so 2048
    // make 4096 and pass, while 2049 make 4098 and are refused. In the raw literals a \t stays a
    // backslash and a letter; the JSON parser turns it into the tab that the rule must catch.
    struct {
        const char* name;
        // Each row owns its state, so no row can influence another.
        GatewayState state;
        JsonValue request;
        const char* message;  // nullptr: accepted
    } cases[] = {
        {"preset applied", NewMachine(true), Request(R"(,"applyInstallationPreset":true)"), nullptr},
        {"preset flag false", NewMachine(true), Request(R"(,"applyInstallationPreset":false)"),
         "配置请求格式无效，请重新检测后再试。"},
        {"preset flag without a preset", NewMachine(false), Request(R"(,"applyInstallationPreset":true)" + admin),
         "安装包缺少已确认的预置参数，无法应用预置配置。"},
        {"administrator on a new machine", NewMachine(false), Request(admin), nullptr},
        {"administrator missing", NewMachine(false), Request(), "请设置管理员账号和密码。"},
        {"administrator with an extra member", NewMachine(false),
         Request(R"(,"admin":{"username":"me","password":"long enough","role":"x"})"),
         "配置请求格式无效，请重新检测后再试。"},
        {"administrator name too long", NewMachine(false),
         Request(R"(,"admin":{"username":")" + std::string(65, 'n') + R"(","password":"long enough"})"),
         "管理员账号须为1至64个字符，且不能包含控制字符。"},
        {"administrator name of 64 Chinese characters", NewMachine(false),
         [] {
             std::string name;
             // Each of these characters takes 3 bytes, so the name has 192 bytes. Its acceptance
             // shows that the limit of 64 counts characters, not bytes.
             for (int i = 0; i < 64; ++i) name += "管";
             return Request(R"(,"admin":{"username":")" + name + R"(","password":"long enough"})");
         }(),
         nullptr},
        {"administrator name with a tab", NewMachine(false), Request(R"(,"admin":{"username":"a\tb","password":"long enough"})"),
         "管理员账号须为1至64个字符，且不能包含控制字符。"},
        {"password of 7", NewMachine(false), Request(R"(,"admin":{"username":"me","password":"1234567"})"),
         "管理员密码须为8至256个字符。"},
        {"password of 8 Chinese characters", NewMachine(false),
         Request(R"(,"admin":{"username":"me","password":"密码密码密码密码"})"), nullptr},
        {"password as number", NewMachine(false), Request(R"(,"admin":{"username":"me","password":12345678})"),
         "配置请求格式无效，请重新检测后再试。"},
        {"upgrade keeps its administrator", Upgrade(true), Request(), nullptr},
        {"upgrade with a new administrator", Upgrade(true), Request(admin), "已有管理员，安装时不能更改管理员账号或密码。"},
        {"upgrade without administrator", Upgrade(false), Request(admin),
         "升级安装不能在此设置管理员，请使用管理页面的恢复流程。"},
        {"unknown member", Upgrade(true), Request(R"(,"debug":true)"), "配置请求包含无法识别的内容。"},
        {"no fingerprint", Upgrade(true), ParseGatewayResponse(R"({"version":1,"patch":{}})"),
         "配置请求格式无效，请重新检测后再试。"},
        {"patch not an object", Upgrade(true),
         ParseGatewayResponse(R"({"version":1,"snapshotFingerprint":")" + std::string(kFingerprint) + R"(","patch":[]})"),
         "配置请求格式无效，请重新检测后再试。"},
        {"root not an object", Upgrade(true), MakeArray(), "配置请求格式无效，请重新检测后再试。"},
        {"api server patched", Upgrade(true),
         ParseGatewayResponse(R"({"version":1,"snapshotFingerprint":")" + std::string(kFingerprint) +
                              R"(","patch":{"apiServer":"x"}})"),
         "“接口服务器”只能由安装包预置参数设置。"},
        // A text takes what the installer's form takes: 4096 UTF-16 units, whatever their bytes.
        {"text of 4096 characters", Upgrade(true), NamePatch(std::string(4096, 'k')), nullptr},
        {"text over 4096 characters", Upgrade(true), NamePatch(std::string(4097, 'k')),
         "“网关名称”不能包含控制字符，且不能超过4096个字符。"},
        {"text of 4096 Chinese characters", Upgrade(true), NamePatch(Repeated("网", 4096)), nullptr},
        {"text of 2048 characters beyond the plane", Upgrade(true), NamePatch(Repeated("\xF0\x9F\x98\x80", 2048)), nullptr},
        {"text of 2049 characters beyond the plane", Upgrade(true), NamePatch(Repeated("\xF0\x9F\x98\x80", 2049)),
         "“网关名称”不能包含控制字符，且不能超过4096个字符。"},
        {"address not on the adapter", Upgrade(true),
         ParseGatewayResponse(R"({"version":1,"snapshotFingerprint":")" + std::string(kFingerprint) +
                              R"(","patch":{"uplink":{"stableId":"{A}","nameHint":"x","macHint":"","sourceIpv4":"1.2.3.4"}}})"),
         "所选“上联网卡”的IPv4地址当前不存在，请重新检测。"},
        {"adapter without address", Upgrade(true),
         ParseGatewayResponse(R"({"version":1,"snapshotFingerprint":")" + std::string(kFingerprint) +
                              R"(","patch":{"device":{"stableId":"{B}","nameHint":"Wi-Fi","macHint":"","sourceIpv4":""}}})"),
         nullptr},
        {"empty selection with a name", Upgrade(true),
         ParseGatewayResponse(R"({"version":1,"snapshotFingerprint":")" + std::string(kFingerprint) +
                              R"(","patch":{"device":{"stableId":"","nameHint":"x","macHint":"","sourceIpv4":""}}})"),
         "“设备网卡”的格式不正确。"},
        {"ports at the edges", Upgrade(true),
         ParseGatewayResponse(R"({"version":1,"snapshotFingerprint":")" + std::string(kFingerprint) +
                              R"(","patch":{"directAccessPort":65535}})"),
         nullptr},
        {"port 65536", Upgrade(true),
         ParseGatewayResponse(R"({"version":1,"snapshotFingerprint":")" + std::string(kFingerprint) +
                              R"(","patch":{"directAccessPort":65536}})"),
         "直连端口须为1024至65535，且不能使用本机管理端口20709。"},
    };
    for (const auto& c : cases) {
        // An empty optional means that the request is accepted; otherwise it holds the text of the
        // refusal.
        const auto refusal = CheckChangeRequest(c.state, c.request);
        // The null pointer must be sorted out first, because comparing a std::string with a null
        // char pointer is undefined.
        if (c.message == nullptr) {
            // The message after the assertion is evaluated only when the assertion fails, that is
            // when a refusal exists, so the dereference never meets an empty optional.
            EXPECT_FALSE(refusal.has_value()) << c.name << ": " << *refusal;
        } else {
            // The substitute text makes a request that was wrongly accepted show up as
            // "(accepted)" in the failure output.
            EXPECT_EQ(refusal.value_or("(accepted)"), c.message) << c.name;
        }
    }
}

// Follows two requests from the state to the stored document: one that applies the preset together
// with a patch, and one that sets an administrator by hand on a machine without a preset.
TEST(GatewayRules, ApplyingWritesPatchPresetAndCredential) {
    const GatewayState fresh = NewMachine(true);
    const JsonValue presetRequest = ParseGatewayResponse(
        R"({"version":1,"snapshotFingerprint":")" + std::string(kFingerprint) +
        R"(","applyInstallationPreset":true,"patch":{"gatewayName":"g2","directAccessPort":30000}})");
    // Applying comes after checking. If the request were refused, the results below would say
    // nothing about the rules, so the test stops here.
    ASSERT_FALSE(CheckChangeRequest(fresh, presetRequest).has_value());
    const JsonValue withPreset = ApplyChangeRequest(fresh, presetRequest, FakeCredential);
    // What applying writes must also pass the check for stored documents.
    EXPECT_NO_THROW(CheckStoredConfiguration(withPreset));
    // The whole object is compared, with its members in alphabetical order, so a new or renamed
    // setting must be entered here. The name "g2" and port 30000 come from the patch and the three
    // servers from the preset; the other members keep their defaults.
    EXPECT_EQ(SerializeJson(Member(withPreset, "config")),
              R"({"apiServer":"api.example","device":{"macHint":"","nameHint":"","sourceIpv4":"","stableId":""},)"
              R"("directAccessPort":30000,"fileAccessEnabled":false,"gatewayName":"g2","key":"",)"
              R"("relayServer":"relay.example","remoteAccessEnabled":false,"rendezvousServer":"rv.example",)"
              R"("uplink":{"macHint":"","nameHint":"","sourceIpv4":"","stableId":""},"uplinkAutoDetect":true,)"
              R"("uplinkDnsServer":""})");
    // The preset's administrator is taken over whole, with the credential it already carries. A
    // credential made by FakeCredential would hold "derivedFrom" and make the two differ.
    EXPECT_TRUE(Equals(Member(withPreset, "admin"), Member(*fresh.preset, "administrator")));
    EXPECT_TRUE(AsFlag(Member(withPreset, "installationPresetApplied")));

    const GatewayState bare = NewMachine(false);
    // The password has 12 bytes, which is the number expected in "derivedFrom" below.
    const JsonValue adminRequest = Request(R"(,"admin":{"username":"me","password":"twelve chars"})");
    const JsonValue withAdmin = ApplyChangeRequest(bare, adminRequest, FakeCredential);
    EXPECT_EQ(SerializeJson(Member(withAdmin, "admin")), R"({"credential":{"derivedFrom":12},"username":"me"})");
    // Searches the entire document and not just the administrator, so the password's text may not
    // turn up under any member.
    EXPECT_EQ(SerializeJson(withAdmin).find("twelve chars"), std::string::npos);
    // The mark belongs to an applied preset only; setting an administrator by hand leaves it
    // false.
    EXPECT_FALSE(AsFlag(Member(withAdmin, "installationPresetApplied")));
}

// Covers the document as read from storage: the default passes, while a forbidden port or an
// incomplete credential is reported as an exception.
TEST(GatewayRules, StoredDocumentChecks) {
    EXPECT_NO_THROW(CheckStoredConfiguration(DefaultStoredConfiguration("host")));
    // A host name the settings could not hold is not used.
    EXPECT_EQ(AsText(Member(Member(DefaultStoredConfiguration("a\nb"), "config"), "gatewayName")), "");
    JsonValue badPort = DefaultStoredConfiguration("host");
    // The port lies within 1024 to 65535 and is refused all the same, because it is the local
    // management port. A check of the range alone would let it through.
    At(At(badPort, "config"), "directAccessPort") = MakeInteger(20709);
    try {
        CheckStoredConfiguration(badPort);
        // FAIL() leaves the test function at once, so a missing exception is reported and the
        // administrator check below is not run.
        FAIL() << "accepted port 20709";
    } catch (const std::runtime_error& failure) {
        // The text joins a general part about the damaged file with the rule that was broken, so
        // both wordings are fixed here.
        EXPECT_STREQ(failure.what(), "Gateway configuration file is damaged: Invalid gateway direct port");
    }
    JsonValue badAdmin = DefaultStoredConfiguration("host");
    // The algorithm is not the one the preset uses, and salt, hash and iterations are absent. Only
    // the exception's type is checked, so the test does not say which of these faults is found
    // first.
    At(badAdmin, "admin") = ParseGatewayResponse(R"({"username":"x","credential":{"algorithm":"MD5"}})");
    EXPECT_THROW(CheckStoredConfiguration(badAdmin), std::runtime_error);
}

// The response must be accepted by the installer's own BuildSnapshot, and must list adapters and
// warnings in a fixed order and within fixed counts.
TEST(GatewayRules, ReadResponseListsAndWarns) {
    GatewayState state = Upgrade(true);
    At(At(state.stored, "config"), "uplinkAutoDetect") = MakeBoolean(false);
    // No adapter of the state has this identifier, so the stored uplink can no longer be found and
    // has to cause a warning.
    At(At(state.stored, "config"), "uplink") = MakeAdapterSelection("{gone}", "old", "", "");
    // The device selection names an existing adapter and its second address, so it adds no warning
    // to the expected list.
    At(At(state.stored, "config"), "device") = MakeAdapterSelection("{A}", "以太网", "", "10.0.0.2");
    state.notes.push_back("note");
    const JsonValue response = BuildReadResponse(state);
    ConfigSnapshot snapshot;
    // BuildSnapshot is given a copy because the response is examined further below. The call needs
    // no assertion: an exception would fail the test.
    BuildSnapshot(snapshot, JsonValue(response));
    EXPECT_EQ(AsText(Member(response, "mode")), "upgrade");
    EXPECT_EQ(AsText(Member(response, "adminUsername")), "ops");
    // Notes already in the state come before the warnings that the response adds itself.
    EXPECT_EQ(SerializeJson(Member(response, "warnings")), R"(["note","原上联网卡当前不可用，请重新选择。"])");
    // An adapter that is down and has no address is still listed, with "up" false and an empty
    // "ipv4" list.
    EXPECT_EQ(SerializeJson(Member(response, "nics")),
              R"([{"ipv4":[{"address":"192.168.1.10"},{"address":"10.0.0.2"}],"mac":"02-00-00-00-00-01",)"
              R"("name":"以太网","stableId":"{A}","up":true},{"ipv4":[],"mac":"","name":"Wi-Fi","stableId":"{B}","up":false}])");
    // Both the stored administrator and the preset hold a credential in this state, yet the answer
    // may carry only the user name.
    EXPECT_EQ(SerializeJson(response).find("credential"), std::string::npos);

    GatewayState crowded = NewMachine(true);
    // 300 adapters with 70 addresses each exceed both count limits. All of them are down, which
    // also brings the warning that no connected adapter was found.
    crowded.adapters.assign(300, NetworkAdapter{"{X}", "x", "", false, std::vector<std::string>(70, "10.0.0.1")});
    const JsonValue cut = BuildReadResponse(crowded);
    ConfigSnapshot crowdedSnapshot;
    BuildSnapshot(crowdedSnapshot, JsonValue(cut));
    // Both cuts are checked: 300 adapters become 64, and the 70 addresses of the first become 32.
    EXPECT_EQ(Member(cut, "nics").items.size(), 64u);
    EXPECT_EQ(Member(Member(cut, "nics").items[0], "ipv4").items.size(), 32u);
    EXPECT_EQ(SerializeJson(Member(cut, "warnings")),
              R"(["网卡数量超过64个，只列出前64个。","部分网卡的IPv4地址超过32个，只列出前32个。","未检测到已连接的网卡。"])");
}

// The installer refuses an answer above 262,144 bytes. The worst case the program can meet:
// every list at its count limit, every address of the longest form, adapter names and
// identifiers as long as the system allows and made of characters that JSON escapes into six
// bytes, every stored text at its longest with characters escaped into two, and a full list of
// notes. The answer is cut to fit, says so, and the installer still accepts it.
TEST(GatewayRules, TheLargestReadAnswerStaysWithinTheInstallersLimit) {
    GatewayState state = Upgrade(true);
    const std::string escapedName(256, '\x01');
    state.adapters.assign(300, NetworkAdapter{escapedName, escapedName, "02-00-00-00-00-01-02-03", true,
                                              std::vector<std::string>(70, "255.255.255.255")});
    JsonValue& config = At(state.stored, "config");
    for (const char* key : {"gatewayName", "rendezvousServer", "relayServer", "apiServer", "key", "uplinkDnsServer"}) {
        // A quote is written as a backslash and a quote, so each text doubles in size.
        At(config, key) = MakeString(std::string(kSettingTextLimit, '"'));
    }
    // Each note doubles to 400 bytes. Even the 32 that are kept take 12,800 bytes, more than the
    // 6,144 that 64 full adapters would leave below the limit.
    state.notes.assign(40, std::string(200, '\\'));

    // The newline that ends the answer is counted in the limit as well.
    const std::string answer = SerializeJson(BuildReadResponse(state)) + "\n";
    EXPECT_LE(answer.size(), 262144u);
    const JsonValue response = ParseGatewayResponse(answer);
    const std::size_t listed = Member(response, "nics").items.size();
    EXPECT_GT(listed, 0u);
    // Fewer than 64 shows that the size, not the count, ended the list; the check above makes sure
    // that it was not simply emptied.
    EXPECT_LT(listed, 64u);
    // The 40 notes alone exceed this count, so the list of warnings has a limit of its own.
    EXPECT_EQ(Member(response, "warnings").items.size(), 32u);

    // An ordinary crowded machine: cut by count only, and the snapshot takes it.
    GatewayState crowded = Upgrade(true);
    // Nothing here needs escaping, and 32 addresses take about 930 bytes per adapter, so 64
    // adapters stay far below the size limit and none is dropped for size.
    crowded.adapters.assign(300, NetworkAdapter{"{6B29FC40-CA47-1067-B31D-00DD010662DA}", "以太网 12", "02-00-00-00-00-01",
                                                true, std::vector<std::string>(70, "255.255.255.255")});
    const std::string ordinary = SerializeJson(BuildReadResponse(crowded)) + "\n";
    EXPECT_LE(ordinary.size(), 262144u);
    ConfigSnapshot snapshot;
    BuildSnapshot(snapshot, ParseGatewayResponse(ordinary));
    EXPECT_EQ(Member(snapshot.response, "nics").items.size(), 64u);
}

// Who may own the gateway's data folder and whom its list may admit. Windows only shows these
// on disk (Wine keeps no owner or list on files), so the rule is checked here on facts made up
// in the test.
TEST(GatewayRules, DataFolderTrustsOnlyAdministratorsSystemAndItsOwnAccount) {
    const auto wellKnown = [](WELL_KNOWN_SID_TYPE type) {
        std::vector<BYTE> sid(SECURITY_MAX_SID_SIZE);
        DWORD size = static_cast<DWORD>(sid.size());
        // A lambda that returns a value cannot use the ASSERT macros, which return nothing, so a
        // failure is recorded and the run goes on.
        EXPECT_TRUE(::CreateWellKnownSid(type, nullptr, sid.data(), &size));
        // The call has replaced the buffer's size by the SID's true length. Shrinking to it leaves
        // just the SID in the vector, without unused bytes at its end.
        sid.resize(size);
        return sid;
    };
    const auto account = [](const wchar_t* text) {
        PSID sid = nullptr;
        EXPECT_TRUE(::ConvertStringSidToSidW(text, &sid));
        // The SID lives in memory that the system allocated, so its bytes are copied out before
        // that memory is released with LocalFree.
        std::vector<BYTE> bytes(static_cast<BYTE*>(sid), static_cast<BYTE*>(sid) + ::GetLengthSid(sid));
        ::LocalFree(sid);
        return bytes;
    };
    const std::vector<BYTE> administrators = wellKnown(WinBuiltinAdministratorsSid);
    const std::vector<BYTE> system = wellKnown(WinLocalSystemSid);
    const std::vector<BYTE> users = wellKnown(WinBuiltinUsersSid);
    const std::vector<BYTE> everyone = wellKnown(WinWorldSid);
    const std::vector<BYTE> self = account(L"S-1-5-21-1-2-3-1000");
    // Differs from the program's own account only in the last number, so a comparison that stops
    // at the domain part would wrongly accept it.
    const std::vector<BYTE> someoneElse = account(L"S-1-5-21-1-2-3-1001");
    const DWORD folder = FILE_ATTRIBUTE_DIRECTORY;

    struct Case {
        const char* what;
        // In the rows below the facts are the folder's attributes, its owner and the accounts its
        // list admits. An empty SID stands for an owner or an entry that could not be read.
        DataFolderFacts facts;
        std::string refusal;  // "" = accepted
    };
    const std::string path = "C:\\ProgramData\\Kavoru\\Gateway";
    // Each refused row breaks a single rule and keeps the other facts acceptable, so the expected
    // text shows which rule was applied.
    const Case cases[] = {
        {"ours, protected", {folder, administrators, {system, administrators}}, ""},
        {"owned by SYSTEM", {folder, system, {system, administrators}}, ""},
        {"owned by the elevated account itself", {folder, self, {system, self}}, ""},
        {"a link", {folder | FILE_ATTRIBUTE_REPARSE_POINT, administrators, {system}}, "is not a plain folder"},
        {"a file", {FILE_ATTRIBUTE_NORMAL, administrators, {system}}, "is not a plain folder"},
        {"made first by a standard user", {folder, someoneElse, {system, administrators}}, "belongs to another account"},
        {"owned by the Users group", {folder, users, {system, administrators}}, "belongs to another account"},
        {"no owner", {folder, {}, {system, administrators}}, "belongs to another account"},
        {"ProgramData's list kept", {folder, administrators, {system, administrators, users}}, "is open to other accounts"},
        {"open to everyone", {folder, administrators, {system, everyone}}, "is open to other accounts"},
        {"an entry we cannot read, or no list", {folder, administrators, {system, {}}}, "is open to other accounts"},
    };
    for (const Case& test : cases) {
        const auto refusal = DataFolderRefusal(test.facts, self, path);
        if (test.refusal.empty()) {
            EXPECT_FALSE(refusal.has_value()) << test.what << ": " << refusal.value_or("");
        } else {
            // The next line dereferences the optional, so the test must stop here if there is no
            // refusal.
            ASSERT_TRUE(refusal.has_value()) << test.what;
            // The rows hold only the middle of the message; the fixed beginning and the path at
            // the end are added here.
            EXPECT_EQ(*refusal, "Gateway data folder " + test.refusal + ": " + path) << test.what;
        }
    }
    // Without knowing its own account the program trusts only Administrators and SYSTEM.
    EXPECT_TRUE(DataFolderRefusal({folder, self, {system}}, {}, path).has_value());
}

// Starts from a preset that passes and spoils one value at a time, so each refusal is due to that
// value.
TEST(GatewayRules, PresetChecks) {
    EXPECT_EQ(FailureOf([] { CheckInstallationPreset(Preset()); }), "");
    const std::pair<std::string, std::string> faults[] = {
        {"\"confirmed\":true", "\"confirmed\":false"},
        {"\"formatVersion\":1", "\"formatVersion\":2"},
        {"\"username\":\"preset-admin\"", "\"username\":\"\""},
        {"\"iterations\":600000", "\"iterations\":99999"},
        {"\"rendezvousServer\":\"rv.example\"", "\"rendezvousServer\":\"\""},
        // The preset's texts keep the install script's rule (at most 1,024 bytes), not the form's.
        {"\"rendezvousServer\":\"rv.example\"", "\"rendezvousServer\":\"" + std::string(1025, 'r') + "\""},
        {"\"username\":\"preset-admin\"", "\"username\":\"" + std::string(1025, 'u') + "\""},
    };
    for (const auto& [from, to] : faults) {
        // The serialized text has no spaces between members, and the fragments in the fault list
        // are written to match it. Each round starts from a fresh copy.
        std::string text = SerializeJson(Preset());
        // A fragment that is not found would leave the preset unspoiled and make the replacement
        // below throw, so the test stops and names the fragment.
        ASSERT_NE(text.find(from), std::string::npos) << from;
        text.replace(text.find(from), from.size(), to);
        // Parsing happens inside the guarded call, so a refusal by the parser counts as well. Only
        // the fact of a failure is checked, not its text.
        EXPECT_NE(FailureOf([&] { CheckInstallationPreset(ParseGatewayResponse(text)); }), "") << to;
    }
}

}  // namespace
}  // namespace kavoru::gateway
