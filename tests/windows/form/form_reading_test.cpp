// Reading the form back through its real controls: the checks in their order with their texts,
// the change request that leaves the form for each kind of change, and the request size limit.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "config/json_reader.h"
#include "config/json_writer.h"
#include "form/form_window.h"
#include "form/sample_gateway.h"
#include "support/test_support.h"

namespace kavoru {
namespace {

using test::FormWindow;
using test::SetText;

const test::SampleAnswers& Answers() { return test::SharedSampleAnswers(); }

constexpr const char* kPrevious = "the previous request";
const std::string kTooLong = "Gateway configuration field is too long";
const std::string kBadPort = "请输入有效的直连端口。";
const std::string kPortRange = "直连端口须为1024至65535，且不能使用本机管理端口20709。";
const std::string kNoAdapter = "请选择有效网卡。";
const std::string kNoPassword = "请设置管理员密码。";
const std::string kMismatch = "两次输入的密码不一致。";

std::string Fingerprint(const ConfigSnapshot& snapshot) { return AsText(Member(snapshot.response, "snapshotFingerprint")); }

// What leaves the form: `failure` is "" when the form was accepted; `request` is the pending
// text then, else whatever stood there before (which must be untouched).
struct Outcome {
    std::string failure;
    std::string request;
};

Outcome ReadForm(const ConfigSnapshot& snapshot) {
    Outcome outcome;
    outcome.request = kPrevious;
    outcome.failure = test::FailureOf([&] { ReadConfigForm(snapshot, outcome.request); });
    return outcome;
}

using Edit = std::function<void(const ConfigFormControls&)>;

Outcome FillEditRead(const ConfigSnapshot& snapshot, const Edit& edit) {
    FormWindow window;
    PopulateForm(snapshot);
    edit(FormControls());
    return ReadForm(snapshot);
}

void Select(HWND combo, int index) { ::SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0); }

Edit Port(const wchar_t* text) {
    return [text](const ConfigFormControls& form) { SetText(form.directPortEdit, text); };
}

Edit Passwords(std::wstring name, std::wstring password, std::wstring confirmation) {
    return [=](const ConfigFormControls& form) {
        SetText(form.adminUserEdit, name);
        SetText(form.adminPasswordEdit, password);
        SetText(form.confirmPasswordEdit, confirmation);
    };
}

Edit Both(Edit first, Edit second) {
    return [=](const ConfigFormControls& form) {
        first(form);
        second(form);
    };
}

TEST(ConfigFormReading, ChecksInTheirOrderThroughTheRealControls) {
    const ConfigSnapshot& upgrade = Answers().upgrade;
    const ConfigSnapshot& preset = Answers().newWithPreset;
    const ConfigSnapshot& needsAdmin = Answers().newWithoutPreset;
    const Edit nothing = [](const ConfigFormControls&) {};
    const std::wstring long4097(4097, L'名');

    struct {
        const char* name;
        const ConfigSnapshot& snapshot;
        Edit edit;
        std::string failure;  // "" when accepted
        std::string patch;    // the request's "patch" when accepted
    } cases[] = {
        {"port with a leading zero", upgrade, Port(L"01024"), "", R"({"directAccessPort":1024})"},
        {"highest port", upgrade, Port(L"65535"), "", R"({"directAccessPort":65535})"},
        {"port 1023", upgrade, Port(L"1023"), kPortRange, ""},
        {"port 65536", upgrade, Port(L"65536"), kPortRange, ""},
        {"management port", upgrade, Port(L"20709"), kPortRange, ""},
        {"largest 32-bit number", upgrade, Port(L"4294967295"), kPortRange, ""},
        {"empty port", upgrade, Port(L""), kBadPort, ""},
        {"letter among the digits", upgrade, Port(L"20a10"), kBadPort, ""},
        {"eleven digits", upgrade, Port(L"12345678901"), kBadPort, ""},
        {"just beyond 32 bits", upgrade, Port(L"4294967296"), kBadPort, ""},
        {"sign", upgrade, Port(L"+24000"), kBadPort, ""},
        {"space", upgrade, Port(L" 24000"), kBadPort, ""},
        {"full-width digits", upgrade, Port(L"２４０００"), kBadPort, ""},
        {"no uplink entry selected", upgrade, [](const ConfigFormControls& f) { Select(f.uplinkCombo, -1); }, kNoAdapter, ""},
        {"no device entry selected", upgrade, [](const ConfigFormControls& f) { Select(f.deviceCombo, -1); }, kNoAdapter, ""},
        {"uplink entry beyond its selections", upgrade,
         [](const ConfigFormControls& f) {
             const LRESULT extra = ::SendMessageW(f.uplinkCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"extra"));
             Select(f.uplinkCombo, static_cast<int>(extra));
         },
         kNoAdapter, ""},
        {"device entry beyond its selections", upgrade,
         [](const ConfigFormControls& f) {
             const LRESULT extra = ::SendMessageW(f.deviceCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"extra"));
             Select(f.deviceCombo, static_cast<int>(extra));
         },
         kNoAdapter, ""},
        {"empty password with a confirmation", needsAdmin, Passwords(L"运维", L"", L"Secret-1"), kNoPassword, ""},
        {"confirmation one character longer", needsAdmin, Passwords(L"运维", L"Secret-1", L"Secret-1x"), kMismatch, ""},
        {"confirmation one character shorter", needsAdmin, Passwords(L"运维", L"Secret-1", L"Secret-"), kMismatch, ""},
        {"equal passwords", needsAdmin, Passwords(L"运维", L"Secret-1", L"Secret-1"), "", "{}"},
        {"no administrator name", needsAdmin, Passwords(L"", L"Secret-1", L"Secret-1"),
         "Administrator name and password are required", ""},
        {"password of 4097 characters", needsAdmin,
         Passwords(L"运维", std::wstring(4097, L'p'), std::wstring(4097, L'p')), kTooLong, ""},
        {"passwords are judged before the administrator name", needsAdmin, Passwords(long4097, L"", L""), kNoPassword, ""},
        {"a bad port before a missing password", needsAdmin, Both(Port(L"80"), Passwords(L"运维", L"", L"")), kPortRange, ""},
        {"hidden password rows are not read on an upgrade", upgrade,
         Passwords(L"运维", std::wstring(5000, L'p'), L"different"), "", "{}"},
        {"hidden password rows are not read with the preset", preset, Passwords(L"x", L"Secret-1", L"other"), "",
         R"({"rendezvousServer":"rendezvous.kavoru.example"})"},
        {"preset server changed", preset, [](const ConfigFormControls& f) { SetText(f.serverEdit, L"hub.example.net"); },
         "Installation preset servers cannot be overridden", ""},
        {"4097-character name before a bad port", upgrade,
         Both(Port(L"abc"), [&](const ConfigFormControls& f) { SetText(f.gatewayNameEdit, long4097); }), kTooLong, ""},
        {"4096-character name is read, then the bad port", upgrade,
         Both(Port(L"abc"), [&](const ConfigFormControls& f) { SetText(f.gatewayNameEdit, long4097.substr(1)); }),
         kBadPort, ""},
        {"4097-character server key", upgrade,
         [&](const ConfigFormControls& f) { SetText(f.serverKeyEdit, long4097); }, kTooLong, ""},
        {"4097-character administrator name, also when the field is locked", upgrade,
         [&](const ConfigFormControls& f) { SetText(f.adminUserEdit, long4097); }, kTooLong, ""},
        {"over-long request", upgrade,
         [&](const ConfigFormControls& f) {
             SetText(f.gatewayNameEdit, long4097.substr(1));
             SetText(f.serverKeyEdit, std::wstring(4096, L'k'));
         },
         "配置内容过长，请缩短输入。", ""},
        {"unchanged upgrade", upgrade, nothing, "", "{}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = FillEditRead(c.snapshot, c.edit);
        EXPECT_EQ(outcome.failure, c.failure);
        if (!c.failure.empty()) {
            EXPECT_EQ(outcome.request, kPrevious) << "a refused form leaves the pending request alone";
            continue;
        }
        const JsonValue request = ParseGatewayResponse(outcome.request);
        EXPECT_EQ(SerializeJson(Member(request, "patch")), c.patch);
    }
}

// The field a failure names is the one the user corrects: the window gives it the focus. Checks
// whose message names no single field leave the focus where it was.
TEST(ConfigFormReading, AFailedCheckNamesTheFieldToCorrect) {
    const ConfigSnapshot& upgrade = Answers().upgrade;
    const ConfigSnapshot& needsAdmin = Answers().newWithoutPreset;
    using Field = HWND ConfigFormControls::*;
    const struct {
        const char* name;
        const ConfigSnapshot& snapshot;
        Edit edit;
        Field field;
    } cases[] = {
        {"port out of range", upgrade, Port(L"1023"), &ConfigFormControls::directPortEdit},
        {"port not a number", upgrade, Port(L"20a10"), &ConfigFormControls::directPortEdit},
        {"empty password", needsAdmin, Passwords(L"运维", L"", L"Secret-1"), &ConfigFormControls::adminPasswordEdit},
        {"confirmation differs", needsAdmin, Passwords(L"运维", L"Secret-1", L"Secret-2"),
         &ConfigFormControls::confirmPasswordEdit},
        {"no adapter selected", upgrade, [](const ConfigFormControls& f) { Select(f.uplinkCombo, -1); }, nullptr},
        {"a field too long", upgrade,
         [](const ConfigFormControls& f) { SetText(f.gatewayNameEdit, std::wstring(4097, L'名')); }, nullptr},
        {"refused by the change request rules", needsAdmin, Passwords(L"", L"Secret-1", L"Secret-1"), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = FillEditRead(c.snapshot, c.edit);
        ASSERT_FALSE(outcome.failure.empty());
        EXPECT_EQ(FieldNamedByCheckFailure(outcome.failure), c.field) << outcome.failure;
    }
    EXPECT_EQ(FieldNamedByCheckFailure(""), nullptr);
}

TEST(ConfigFormReading, TheRequestCarriesExactlyWhatChanged) {
    const ConfigSnapshot& upgrade = Answers().upgrade;
    if (upgrade.adapterChoices.empty()) GTEST_SKIP() << "the test machine shows no network adapter";
    const std::string tail = R"(,"snapshotFingerprint":")" + Fingerprint(upgrade) + R"(","version":1})";
    const std::string adapter = SerializeJson(upgrade.adapterChoices.front().selection);

    struct {
        const char* name;
        Edit edit;
        std::string request;
    } cases[] = {
        {"nothing", [](const ConfigFormControls&) {}, R"({"patch":{})" + tail},
        {"port", Port(L"24001"), R"({"patch":{"directAccessPort":24001})" + tail},
        {"uplink adapter", [](const ConfigFormControls& f) { Select(f.uplinkCombo, 1); },
         R"({"patch":{"uplink":)" + adapter + R"(,"uplinkAutoDetect":false})" + tail},
        {"device adapter", [](const ConfigFormControls& f) { Select(f.deviceCombo, 1); },
         R"({"patch":{"device":)" + adapter + "}" + tail},
        {"remote desktop", [](const ConfigFormControls& f) { test::Tick(f.remoteDesktopCheck, true); },
         R"({"patch":{"remoteAccessEnabled":true})" + tail},
        {"file access", [](const ConfigFormControls& f) { test::Tick(f.fileAccessCheck, true); },
         R"({"patch":{"fileAccessEnabled":true})" + tail},
        {"server key", [](const ConfigFormControls& f) { SetText(f.serverKeyEdit, L"S2V5"); }, R"({"patch":{"key":"S2V5"})" + tail},
        {"uplink DNS", [](const ConfigFormControls& f) { SetText(f.uplinkDnsEdit, L"10.0.0.53"); },
         R"({"patch":{"uplinkDnsServer":"10.0.0.53"})" + tail},
        {"name with quotes", [](const ConfigFormControls& f) { SetText(f.gatewayNameEdit, L"车间 \"B\" \\ 2"); },
         R"({"patch":{"gatewayName":"车间 \"B\" \\ 2"})" + tail},
        {"server and port together",
         Both(Port(L"30000"), [](const ConfigFormControls& f) { SetText(f.serverEdit, L"hub.example.net"); }),
         R"({"patch":{"directAccessPort":30000,"rendezvousServer":"hub.example.net"})" + tail},
        // The administrator name is never sent when no new administrator is made.
        {"administrator name", [](const ConfigFormControls& f) { SetText(f.adminUserEdit, L"other"); }, R"({"patch":{})" + tail},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = FillEditRead(upgrade, c.edit);
        EXPECT_EQ(outcome.failure, "");
        EXPECT_EQ(outcome.request, c.request);
    }

    const ConfigSnapshot& preset = Answers().newWithPreset;
    EXPECT_EQ(FillEditRead(preset, Passwords(L"not sent", L"", L"")).request,
              R"({"applyInstallationPreset":true,"patch":{"rendezvousServer":"rendezvous.kavoru.example"},"snapshotFingerprint":")" +
                  Fingerprint(preset) + R"(","version":1})");
    const ConfigSnapshot& needsAdmin = Answers().newWithoutPreset;
    EXPECT_EQ(FillEditRead(needsAdmin, Passwords(L"运维", L"Pass \"1\"", L"Pass \"1\"")).request,
              R"({"admin":{"password":"Pass \"1\"","username":"运维"},"patch":{},"snapshotFingerprint":")" +
                  Fingerprint(needsAdmin) + R"(","version":1})");
}

TEST(ConfigFormReading, AutomaticUplinkKeepsTheConfiguredAdapter) {
    // An upgrade whose uplink adapter is gone: leaving the form alone sends nothing, and
    // switching to "自动选择" sends only the flag; the old adapter stays configured.
    JsonValue config = Member(Answers().newWithPreset.response, "config");
    MemberOrInsert(config, "uplinkAutoDetect") = MakeBoolean(false);
    MemberOrInsert(config, "uplink") = MakeAdapterSelection("{gone}", "旧上联网卡", "02-00-00-00-00-01", "192.168.7.2");
    const ConfigSnapshot snapshot =
        test::SampleGatewaySnapshot({.storedConfiguration = test::StoredConfiguration(config, "运维")});
    const std::string tail = R"(,"snapshotFingerprint":")" + Fingerprint(snapshot) + R"(","version":1})";
    EXPECT_EQ(FillEditRead(snapshot, [](const ConfigFormControls&) {}).request, R"({"patch":{})" + tail);
    EXPECT_EQ(FillEditRead(snapshot, [](const ConfigFormControls& f) { Select(f.uplinkCombo, 0); }).request,
              R"({"patch":{"uplinkAutoDetect":true})" + tail);

    FormWindow window;
    PopulateForm(snapshot);
    Select(FormControls().uplinkCombo, 0);
    const JsonValue settings = ReadFormSettings(snapshot);
    EXPECT_TRUE(Equals(Member(settings, "uplink"), Member(config, "uplink")));
    EXPECT_TRUE(AsFlag(Member(settings, "uplinkAutoDetect")));
}

TEST(ConfigFormReading, RequestsUpTo16384BytesPass) {
    const ConfigSnapshot& upgrade = Answers().upgrade;
    FormWindow window;
    PopulateForm(upgrade);
    const ConfigFormControls& form = FormControls();
    SetText(form.gatewayNameEdit, std::wstring(4096, L'网'));  // 12,288 bytes of UTF-8
    SetText(form.serverKeyEdit, L"k");
    std::string request;
    ReadConfigForm(upgrade, request);
    const size_t keyLength = 16384 - request.size() + 1;
    ASSERT_LE(keyLength, 4096u);

    SetText(form.serverKeyEdit, std::wstring(keyLength, L'k'));
    ReadConfigForm(upgrade, request);
    EXPECT_EQ(request.size(), 16384u);
    const std::string accepted = request;

    SetText(form.serverKeyEdit, std::wstring(keyLength + 1, L'k'));
    EXPECT_EQ(test::FailureOf([&] { ReadConfigForm(upgrade, request); }), "配置内容过长，请缩短输入。");
    EXPECT_EQ(request, accepted);
}

TEST(ConfigFormReading, AMalformedSnapshotIsRefusedWithTheAccessorText) {
    FormWindow window;
    PopulateForm(Answers().upgrade);
    ConfigSnapshot broken = Answers().upgrade;
    broken.response.members.erase("config");
    std::string request = kPrevious;
    EXPECT_EQ(test::FailureOf([&] { ReadConfigForm(broken, request); }), "Gateway configuration response is incomplete");
    EXPECT_EQ(request, kPrevious);
}

}  // namespace
}  // namespace kavoru
