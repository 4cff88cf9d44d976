#include "ui/config_form.h"

#include <cstddef>
#include <string>

#include "core/decimal_text.h"
#include "core/text_conversion.h"

namespace kavoru {
namespace {

// The label is sized for about three lines; a gateway with more to say is cut visibly.
constexpr std::size_t kWarningsTextLimit = 1800;

constexpr LRESULT kNoSelection = -1;

void SetText(HWND control, const std::wstring& text) { ::SetWindowTextW(control, text.c_str()); }

void SetTextFromSetting(HWND control, const JsonValue& settings, const char* key) {
    SetText(control, Utf8ToWide(AsText(Member(settings, key))));
}

LRESULT AddEntry(HWND combo, const std::wstring& text) {
    return ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

std::wstring AdministratorNote(const ConfigSnapshot& snapshot) {
    if (PresetApplies(snapshot)) return L"使用安装包预置账号与密码";
    if (NeedsAdministrator(snapshot)) return L"";
    return AsFlag(Member(snapshot.response, "hasAdmin")) ? L"保留原管理员与密码" : L"保留现有管理员恢复流程";
}

std::wstring WarningsText(const JsonValue& warnings) {
    std::wstring text;
    for (const JsonValue& warning : warnings.items) {
        const std::wstring line = Utf8ToWide(AsText(warning));
        if (!text.empty()) text += L'\n';
        text += line;
        if (text.size() > kWarningsTextLimit) {
            // A character outside the basic plane is two UTF-16 units: never keep half of one.
            const bool splitsPair = text[kWarningsTextLimit - 1] >= 0xD800 && text[kWarningsTextLimit - 1] <= 0xDBFF;
            text.resize(kWarningsTextLimit - (splitsPair ? 1 : 0));
            text += L'…';
            break;
        }
    }
    return text;
}

}  // namespace

void PopulateForm(const ConfigSnapshot& snapshot) {
    ConfigFormControls& form = FormControls();
    const JsonValue& response = snapshot.response;
    const JsonValue settings = ApplyPresetServers(snapshot, Member(response, "config"));

    SetText(form.modeLabel, AsText(Member(response, "mode")) == "new" ? L"首次安装" : L"升级安装 · 保留现有配置和数据");
    SetTextFromSetting(form.gatewayNameEdit, settings, "gatewayName");
    SetTextFromSetting(form.serverEdit, settings, "rendezvousServer");
    SetTextFromSetting(form.serverKeyEdit, settings, "key");
    SetTextFromSetting(form.uplinkDnsEdit, settings, "uplinkDnsServer");
    // Narrow digits: to_wstring would bring the whole wide printf machinery along.
    SetText(form.directPortEdit, Utf8ToWide(SignedDecimalText(AsInteger(Member(settings, "directAccessPort")))));

    const char* adminNameKey = PresetApplies(snapshot) ? "installationPresetAdminUsername" : "adminUsername";
    SetText(form.adminUserEdit, Utf8ToWide(AsText(Member(response, adminNameKey))));

    ::SendMessageW(form.remoteDesktopCheck, BM_SETCHECK,
                   AsFlag(Member(settings, "remoteAccessEnabled")) ? BST_CHECKED : BST_UNCHECKED, 0);
    ::SendMessageW(form.fileAccessCheck, BM_SETCHECK,
                   AsFlag(Member(settings, "fileAccessEnabled")) ? BST_CHECKED : BST_UNCHECKED, 0);

    FillAdapterSelector(form.uplinkCombo, form.uplinkSelections, snapshot, Member(settings, "uplink"), true,
                        AsFlag(Member(settings, "uplinkAutoDetect")));
    FillAdapterSelector(form.deviceCombo, form.deviceSelections, snapshot, Member(settings, "device"), false, false);

    SetText(form.adminNoteLabel, AdministratorNote(snapshot));
    SetText(form.warningsLabel, WarningsText(Member(response, "warnings")));

    ClearPasswordFields();
    EnableFormControls(true, snapshot);
}

void FillAdapterSelector(HWND combo, std::vector<JsonValue>& selections, const ConfigSnapshot& snapshot,
                         const JsonValue& current, bool uplink, bool autoDetect) {
    ::SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    selections.clear();

    AddEntry(combo, uplink ? L"自动选择" : L"未指定");
    selections.push_back(EmptyAdapterSelection());

    // With automatic choice the uplink list shows "自动选择" even when an adapter matches.
    const bool followsCurrent = !(uplink && autoDetect);
    LRESULT selected = kNoSelection;
    if (!followsCurrent || (!uplink && Equals(current, selections.front()))) selected = 0;

    for (const AdapterChoice& choice : snapshot.adapterChoices) {
        AddEntry(combo, choice.label);
        selections.push_back(choice.selection);
        if (followsCurrent && Equals(choice.selection, current)) selected = static_cast<LRESULT>(selections.size() - 1);
    }

    // The configured adapter is gone: keep it selectable, so an unchanged form keeps it.
    if (selected == kNoSelection) {
        const std::string hint = AsText(Member(current, "nameHint"));
        AddEntry(combo, hint.empty() ? std::wstring(L"原网卡（当前不可用）") : Utf8ToWide(hint) + L"（原配置）");
        selections.push_back(current);
        selected = static_cast<LRESULT>(selections.size() - 1);
    }
    ::SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
}

}  // namespace kavoru
