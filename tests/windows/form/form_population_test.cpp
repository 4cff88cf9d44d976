// Filling the form from real answers of the sample gateway program: a new installation with the
// package's preset, one without, upgrades with and without an administrator, adapters that are
// gone, automatic uplink choice, the warnings' cut, and answers that fail an accessor.
#include <gtest/gtest.h>

#include <string>

#include "core/text_conversion.h"
#include "form/form_window.h"
#include "form/sample_gateway.h"
#include "support/test_support.h"

namespace kavoru {
namespace {

using test::EntryCount;
using test::EntryText;
using test::FormWindow;
using test::GatewayMachine;
using test::SelectedEntry;
using test::TextOf;

// Runs PopulateForm on snapshots and reads the result back from the live controls and from the
// selection lists kept beside the combo boxes. Snapshots come from the shared sample answers, from
// a stored configuration passed through the sample gateway, or from an edited answer given to
// BuildSnapshot. The shared answers serve several tests, so a test that needs other values edits a
// copy. A FormWindow has to exist before PopulateForm is called, because it owns the controls
// being filled.
const test::SampleAnswers& SharedAnswers() { return test::SharedSampleAnswers(); }

// Returns a copy, so the tests can change members without touching the shared snapshot.
JsonValue ConfigOf(const ConfigSnapshot& snapshot) { return Member(snapshot.response, "config"); }

// Builds the expected label text by joining the warnings with line feeds. It does not apply the
// 1800-character cut, so it suits short answers; the test for long warnings builds its expectation
// by hand.
std::wstring WarningsOf(const ConfigSnapshot& snapshot) {
    std::wstring text;
    for (const JsonValue& warning : Member(snapshot.response, "warnings").items) {
        if (!text.empty()) text += L'\n';
        text += Utf8ToWide(AsText(warning));
    }
    return text;
}

// Checks the part both lists have in common: a fixed first entry, then adapter i at entry i + 1.
void ExpectAdapterEntries(HWND combo, const ConfigSnapshot& snapshot, const std::wstring& first) {
    // A lower bound, because a configured adapter that is gone adds one more entry at the end;
    // callers check the exact count themselves.
    ASSERT_GE(EntryCount(combo), static_cast<int>(snapshot.adapterChoices.size()) + 1);
    EXPECT_EQ(EntryText(combo, 0), first);
    for (size_t index = 0; index < snapshot.adapterChoices.size(); ++index) {
        EXPECT_EQ(EntryText(combo, static_cast<int>(index) + 1), snapshot.adapterChoices[index].label);
    }
}

TEST(ConfigFormPopulation, NewInstallationWithThePackagesPreset) {
    const ConfigSnapshot& snapshot = SharedAnswers().newWithPreset;
    FormWindow window;
    const ConfigFormControls& form = FormControls();
    // Text is put in first so that the empty password fields further down prove they were cleared
    // rather than never filled.
    test::SetText(form.adminPasswordEdit, L"left over");
    test::SetText(form.confirmPasswordEdit, L"left over");
    PopulateForm(snapshot);

    const JsonValue config = ConfigOf(snapshot);
    EXPECT_EQ(TextOf(form.modeLabel), L"首次安装");
    EXPECT_EQ(TextOf(form.gatewayNameEdit), Utf8ToWide(AsText(Member(config, "gatewayName"))));
    EXPECT_EQ(TextOf(form.serverEdit), L"rendezvous.kavoru.example");
    EXPECT_EQ(TextOf(form.directPortEdit), L"20710");
    EXPECT_EQ(TextOf(form.serverKeyEdit), L"");
    EXPECT_EQ(TextOf(form.uplinkDnsEdit), L"");
    EXPECT_EQ(TextOf(form.adminUserEdit), L"kavoru-admin");
    EXPECT_EQ(TextOf(form.adminNoteLabel), L"使用安装包预置账号与密码");
    EXPECT_EQ(TextOf(form.warningsLabel), WarningsOf(snapshot));
    EXPECT_FALSE(test::IsTicked(form.remoteDesktopCheck));
    EXPECT_FALSE(test::IsTicked(form.fileAccessCheck));
    EXPECT_EQ(TextOf(form.adminPasswordEdit), L"");
    EXPECT_EQ(TextOf(form.confirmPasswordEdit), L"");

    // A new machine chooses its uplink automatically and has no device adapter yet.
    ExpectAdapterEntries(form.uplinkCombo, snapshot, L"自动选择");
    ExpectAdapterEntries(form.deviceCombo, snapshot, L"未指定");
    // An exact count rules out the extra entry for a missing adapter, which a new installation has
    // no reason to show.
    EXPECT_EQ(EntryCount(form.uplinkCombo), static_cast<int>(snapshot.adapterChoices.size()) + 1);
    EXPECT_EQ(EntryCount(form.deviceCombo), static_cast<int>(snapshot.adapterChoices.size()) + 1);
    EXPECT_EQ(SelectedEntry(form.uplinkCombo), 0);
    EXPECT_EQ(SelectedEntry(form.deviceCombo), 0);
    // Entry k of the list belongs to element k of the selections, so the sizes must agree before
    // the elements are indexed below.
    ASSERT_EQ(form.uplinkSelections.size(), snapshot.adapterChoices.size() + 1);
    // The automatic entry stands for an empty selection, not for one of the adapters.
    EXPECT_TRUE(Equals(form.uplinkSelections[0], EmptyAdapterSelection()));
    for (size_t index = 0; index < snapshot.adapterChoices.size(); ++index) {
        EXPECT_TRUE(Equals(form.uplinkSelections[index + 1], snapshot.adapterChoices[index].selection));
        EXPECT_TRUE(Equals(form.deviceSelections[index + 1], snapshot.adapterChoices[index].selection));
    }

    // The preset decides the server and the administrator.
    for (HWND input : form.formInputs) {
        const bool locked = input == form.serverEdit || input == form.adminUserEdit;
        EXPECT_EQ(::IsWindowEnabled(input) != FALSE, !locked) << ::GetDlgCtrlID(input);
    }

    // A new read replaces whatever the user typed meanwhile.
    test::SetText(form.gatewayNameEdit, L"typed before the next read");
    test::SetText(form.adminPasswordEdit, L"typed");
    PopulateForm(snapshot);
    EXPECT_EQ(TextOf(form.gatewayNameEdit), Utf8ToWide(AsText(Member(config, "gatewayName"))));
    EXPECT_EQ(TextOf(form.adminPasswordEdit), L"");
    // The second population must empty the lists before filling them: with three adapters there
    // are still 4 entries, not 8.
    EXPECT_EQ(EntryCount(form.uplinkCombo), static_cast<int>(snapshot.adapterChoices.size()) + 1);
}

TEST(ConfigFormPopulation, NewInstallationWithoutPresetAsksForAnAdministrator) {
    const ConfigSnapshot& snapshot = SharedAnswers().newWithoutPreset;
    // Makes sure the sample is really the case this test is about before its effects are checked.
    ASSERT_TRUE(NeedsAdministrator(snapshot));
    FormWindow window;
    const ConfigFormControls& form = FormControls();
    PopulateForm(snapshot);
    EXPECT_EQ(TextOf(form.modeLabel), L"首次安装");
    EXPECT_EQ(TextOf(form.serverEdit), L"");
    EXPECT_EQ(TextOf(form.adminUserEdit), L"");
    EXPECT_EQ(TextOf(form.adminNoteLabel), L"");
    // Searched for rather than compared whole, as the answer may carry further warnings.
    EXPECT_NE(TextOf(form.warningsLabel).find(L"安装包未携带预置参数。"), std::wstring::npos);
    // With no preset to decide them, the server and the administrator name are open for editing
    // too.
    for (HWND input : form.formInputs) EXPECT_TRUE(::IsWindowEnabled(input)) << ::GetDlgCtrlID(input);
}

TEST(ConfigFormPopulation, UpgradesKeepTheirSettingsAndTheirAdministrator) {
    const ConfigSnapshot& fresh = SharedAnswers().newWithPreset;
    // The upgrade has to name an adapter that is present, and that needs at least one on the test
    // machine.
    if (fresh.adapterChoices.empty()) GTEST_SKIP() << "the test machine shows no network adapter";
    const JsonValue& present = fresh.adapterChoices.front().selection;

    JsonValue config = ConfigOf(fresh);
    // The stored values differ from the preset, for example port 24000 against 20710, so the
    // fields show which of the two was used.
    MemberOrInsert(config, "gatewayName") = MakeString("车间网关-7");
    MemberOrInsert(config, "rendezvousServer") = MakeString("hub.example.net");
    MemberOrInsert(config, "key") = MakeString("S2V5IG9mIHRoZSBzZXJ2ZXI=");
    MemberOrInsert(config, "uplinkDnsServer") = MakeString("10.0.0.53");
    MemberOrInsert(config, "directAccessPort") = MakeInteger(24000);
    MemberOrInsert(config, "remoteAccessEnabled") = MakeBoolean(true);
    // Must be off, or the uplink list would select the automatic entry whatever adapter is stored.
    MemberOrInsert(config, "uplinkAutoDetect") = MakeBoolean(false);
    MemberOrInsert(config, "uplink") = present;
    MemberOrInsert(config, "device") = present;

    struct {
        const char* name;
        // No value means that the stored configuration has no administrator; the form then shows
        // an empty name and the other note.
        std::optional<std::string> admin;
        const wchar_t* note;
    } cases[] = {
        {"with an administrator", "运维", L"保留原管理员与密码"},
        {"without one", std::nullopt, L"保留现有管理员恢复流程"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ConfigSnapshot snapshot =
            test::SampleGatewaySnapshot({.storedConfiguration = test::StoredConfiguration(config, c.admin)});
        // The stored configuration is what turns the sample's answer into an upgrade; the checks
        // below mean nothing in another mode.
        ASSERT_EQ(AsText(Member(snapshot.response, "mode")), "upgrade");
        FormWindow window;
        const ConfigFormControls& form = FormControls();
        PopulateForm(snapshot);
        EXPECT_EQ(TextOf(form.modeLabel), L"升级安装 · 保留现有配置和数据");
        EXPECT_EQ(TextOf(form.gatewayNameEdit), L"车间网关-7");
        // The preset is not applied again on an upgrade: the stored server stays and is editable.
        EXPECT_EQ(TextOf(form.serverEdit), L"hub.example.net");
        EXPECT_EQ(TextOf(form.serverKeyEdit), L"S2V5IG9mIHRoZSBzZXJ2ZXI=");
        EXPECT_EQ(TextOf(form.uplinkDnsEdit), L"10.0.0.53");
        EXPECT_EQ(TextOf(form.directPortEdit), L"24000");
        EXPECT_EQ(TextOf(form.adminUserEdit), c.admin ? L"运维" : L"");
        EXPECT_EQ(TextOf(form.adminNoteLabel), c.note);
        EXPECT_TRUE(test::IsTicked(form.remoteDesktopCheck));
        EXPECT_FALSE(test::IsTicked(form.fileAccessCheck));
        // The configured adapter is present: both lists select its entry, no extra entry.
        EXPECT_EQ(SelectedEntry(form.uplinkCombo), 1);
        EXPECT_EQ(SelectedEntry(form.deviceCombo), 1);
        EXPECT_EQ(EntryCount(form.uplinkCombo), static_cast<int>(snapshot.adapterChoices.size()) + 1);
        EXPECT_TRUE(::IsWindowEnabled(form.serverEdit));
        // The name stays locked in both cases, so an upgrade without an administrator does not ask
        // for one here.
        EXPECT_FALSE(::IsWindowEnabled(form.adminUserEdit));
    }
}

TEST(ConfigFormPopulation, AdaptersThatAreGoneStayChoosableUnderTheirOldName) {
    const ConfigSnapshot& fresh = SharedAnswers().newWithPreset;
    JsonValue config = ConfigOf(fresh);
    MemberOrInsert(config, "uplinkAutoDetect") = MakeBoolean(false);
    // The two ids are made up so that they match no adapter present; this one keeps a name to
    // show.
    MemberOrInsert(config, "uplink") =
        MakeAdapterSelection("{0D5C7F1E-0000-4000-8000-00000000DEAD}", "旧上联网卡", "02-00-00-00-00-01", "192.168.7.2");
    // With an empty name there is nothing to show, so the form has to fall back to its general
    // text for a missing adapter.
    MemberOrInsert(config, "device") = MakeAdapterSelection("{0D5C7F1E-0000-4000-8000-00000000BEEF}", "", "", "");
    const ConfigSnapshot snapshot =
        test::SampleGatewaySnapshot({.storedConfiguration = test::StoredConfiguration(config, "运维")});

    FormWindow window;
    const ConfigFormControls& form = FormControls();
    PopulateForm(snapshot);
    // The adapters fill entries 1 to n, so the added one stands at n + 1 and the count is n + 2:
    // with two adapters, entry 3 of 4.
    const int last = static_cast<int>(snapshot.adapterChoices.size()) + 1;
    ExpectAdapterEntries(form.uplinkCombo, snapshot, L"自动选择");
    EXPECT_EQ(EntryCount(form.uplinkCombo), last + 1);
    EXPECT_EQ(EntryText(form.uplinkCombo, last), L"旧上联网卡（原配置）");
    EXPECT_EQ(SelectedEntry(form.uplinkCombo), last);
    // The whole stored selection is kept behind the added entry, so leaving the list alone keeps
    // the configured adapter.
    EXPECT_TRUE(Equals(form.uplinkSelections.back(), Member(config, "uplink")));
    EXPECT_EQ(EntryText(form.deviceCombo, last), L"原网卡（当前不可用）");
    EXPECT_EQ(SelectedEntry(form.deviceCombo), last);
    EXPECT_TRUE(Equals(form.deviceSelections.back(), Member(config, "device")));
    // The gateway program says so itself.
    EXPECT_NE(TextOf(form.warningsLabel).find(L"原上联网卡当前不可用，请重新选择。"), std::wstring::npos);
    EXPECT_NE(TextOf(form.warningsLabel).find(L"原设备网卡当前不可用，请重新选择。"), std::wstring::npos);
}

TEST(ConfigFormPopulation, AutomaticUplinkChoiceWinsOverAMatchingAdapter) {
    const ConfigSnapshot& fresh = SharedAnswers().newWithPreset;
    if (fresh.adapterChoices.empty()) GTEST_SKIP() << "the test machine shows no network adapter";
    JsonValue config = ConfigOf(fresh);
    // The two settings are put in conflict on purpose: automatic choice is on while the stored
    // uplink matches the first adapter, which would otherwise select entry 1.
    MemberOrInsert(config, "uplinkAutoDetect") = MakeBoolean(true);
    MemberOrInsert(config, "uplink") = fresh.adapterChoices.front().selection;
    const ConfigSnapshot snapshot =
        test::SampleGatewaySnapshot({.storedConfiguration = test::StoredConfiguration(config, "运维")});
    FormWindow window;
    PopulateForm(snapshot);
    EXPECT_EQ(SelectedEntry(FormControls().uplinkCombo), 0);
    EXPECT_EQ(EntryCount(FormControls().uplinkCombo), static_cast<int>(snapshot.adapterChoices.size()) + 1);
}

TEST(ConfigFormPopulation, TwentyLongWarningsAreCutAfterTheEighteenth) {
    // The sample program never has twenty things to say: its real answer gets twenty warnings of
    // 100 characters each, warning i made of the letter 'A' + i.
    ConfigSnapshot snapshot;
    JsonValue response = test::ReadSampleGateway({});
    // A reference into the response, so the list has to be finished before the response is moved
    // into the snapshot.
    JsonValue& warnings = MemberOrInsert(response, "warnings");
    warnings = MakeArray();
    for (int index = 0; index < 20; ++index) warnings.items.push_back(MakeString(std::string(100, static_cast<char>('A' + index))));
    BuildSnapshot(snapshot, std::move(response));

    FormWindow window;
    PopulateForm(snapshot);
    std::wstring expected;
    // Eighteen are enough to reach past the cut: 18 times 100 letters and 17 line feeds make 1817.
    // The last two warnings could not change the first 1800 characters.
    for (int index = 0; index < 18; ++index) {
        if (index > 0) expected += L'\n';
        expected += std::wstring(100, static_cast<wchar_t>(L'A' + index));
    }
    ASSERT_EQ(expected.size(), 1817u);
    // Seventeen warnings with their line feeds take 1717 characters, so 83 letters of the
    // eighteenth remain. The ellipsis comes on top of the 1800.
    expected = expected.substr(0, 1800) + L"…";
    EXPECT_EQ(TextOf(FormControls().warningsLabel), expected);

    // Exactly 1800 characters stay whole.
    ConfigSnapshot exact;
    JsonValue again = test::ReadSampleGateway({});
    JsonValue& exactWarnings = MemberOrInsert(again, "warnings");
    exactWarnings = MakeArray();
    exactWarnings.items.push_back(MakeString(std::string(1799, 'x')));
    // The empty warning adds just its separator, which brings the text from 1799 to exactly 1800
    // characters.
    exactWarnings.items.push_back(MakeString(""));
    BuildSnapshot(exact, std::move(again));
    PopulateForm(exact);
    EXPECT_EQ(TextOf(FormControls().warningsLabel), std::wstring(1799, L'x') + L"\n");

    // A character of two UTF-16 units across the cut goes whole, not as half a pair.
    ConfigSnapshot astral;
    JsonValue third = test::ReadSampleGateway({});
    JsonValue& astralWarnings = MemberOrInsert(third, "warnings");
    astralWarnings = MakeArray();
    // The four bytes are one character whose two units fall at offsets 1799 and 1800, so a plain
    // cut at 1800 would keep the first and lose the second.
    astralWarnings.items.push_back(MakeString(std::string(1799, 'y') + "\xF0\x9F\x94\xA7 tail"));
    BuildSnapshot(astral, std::move(third));
    PopulateForm(astral);
    // The cut moves back by one unit, leaving 1799 characters before the ellipsis.
    EXPECT_EQ(TextOf(FormControls().warningsLabel), std::wstring(1799, L'y') + L"…");
}

TEST(ConfigFormPopulation, AnAnswerThatFailsAnAccessorKeepsWhatWasFilledBefore) {
    // Trees the window could be handed without the inspection's checks (the inspection refuses
    // them earlier): each breaks one member that population reads.
    struct {
        const char* name;
        // A plain function pointer is enough because none of the lambdas captures anything.
        void (*breakIt)(JsonValue& response);
        const char* failure;
        bool nameFilled;  // the gateway name comes before the broken member
    } cases[] = {
        {"mode missing", [](JsonValue& r) { r.members.erase("mode"); }, "Gateway configuration response is incomplete", false},
        {"port as text",
         [](JsonValue& r) { MemberOrInsert(Member(r, "config"), "directAccessPort") = MakeString("24000"); },
         "Invalid gateway configuration number", true},
        {"check box missing", [](JsonValue& r) { Member(r, "config").members.erase("fileAccessEnabled"); },
         "Gateway configuration response is incomplete", true},
        {"gone uplink without a name hint",
         [](JsonValue& r) {
             JsonValue& config = Member(r, "config");
             // Automatic choice is turned off so that the stored uplink is looked up. Its id
             // matches no adapter, which leads population to the name hint removed below.
             MemberOrInsert(config, "uplinkAutoDetect") = MakeBoolean(false);
             MemberOrInsert(config, "uplink") = MakeAdapterSelection("{gone}", "", "", "");
             Member(config, "uplink").members.erase("nameHint");
         },
         "Gateway configuration response is incomplete", true},
        {"administrator flag as text",
         [](JsonValue& r) {
             // The sample is a new installation, so the mode is changed along with the flag: the
             // flag decides which administrator note an upgrade shows.
             MemberOrInsert(r, "mode") = MakeString("upgrade");
             MemberOrInsert(r, "hasAdmin") = MakeString("true");
         },
         "Invalid gateway configuration flag", true},
        {"a warning that is a number", [](JsonValue& r) { MemberOrInsert(r, "warnings").items.push_back(MakeInteger(7)); },
         "Invalid gateway configuration string", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy, since the next line damages it and the other cases need the shared answer whole.
        ConfigSnapshot snapshot = SharedAnswers().newWithPreset;
        // Changes the tree after the snapshot was built, so BuildSnapshot does not get to see the
        // broken member and population meets it first.
        c.breakIt(snapshot.response);
        FormWindow window;
        const ConfigFormControls& form = FormControls();
        // A marker that shows whether population reached the name field before it failed.
        test::SetText(form.gatewayNameEdit, L"before");
        EXPECT_EQ(test::FailureOf([&] { PopulateForm(snapshot); }), c.failure);
        // Without a mode the failure comes first and the marker stays; in the other five cases the
        // name was already replaced and is not rolled back.
        EXPECT_EQ(TextOf(form.gatewayNameEdit) != L"before", c.nameFilled);
    }
}

}  // namespace
}  // namespace kavoru
