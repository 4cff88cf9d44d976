#include "ui/config_form.h"

#include <cstddef>
#include <exception>
#include <string>
#include <string_view>

#include "core/failure.h"
#include "core/installer_role.h"
#include "core/launch_settings.h"
#include "core/system_libraries.h"

namespace kavoru {
namespace {

constexpr int kGatewayNameId = 2001;
constexpr int kServerId = 2002;
constexpr int kDirectPortId = 2003;
constexpr int kUplinkId = 2004;
constexpr int kDeviceId = 2005;
constexpr int kAdminUserId = 2009;
constexpr int kAdminPasswordId = 2010;
constexpr int kConfirmPasswordId = 2011;
constexpr int kRemoteDesktopId = 2012;
constexpr int kFileAccessId = 2013;
constexpr int kAdvancedToggleId = 2014;
constexpr int kServerKeyId = 2015;
constexpr int kUplinkDnsId = 2016;

// Characters a user may type; text set by a program is not limited, which is why reading the
// form checks lengths again.
constexpr WPARAM kPasswordTypingLimit = 256;
constexpr WPARAM kFieldTypingLimit = 2048;

constexpr UINT_PTR kHoverSubclassId = 1;

// Everything is created hidden at 0,0 with no size; the layout places and shows it.
HWND CreateChild(HWND content, HINSTANCE instance, DWORD exStyle, const wchar_t* className, const wchar_t* text,
                 DWORD style, int id) {
    return ::CreateWindowExW(exStyle, className, text, style, 0, 0, 0, 0, content,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
}

class FormBuilder {
public:
    FormBuilder(ConfigFormControls& form, HWND content, HINSTANCE instance)
        : form_(form), content_(content), instance_(instance) {}

    HWND Label(const wchar_t* text) {
        const HWND label = CreateChild(content_, instance_, 0, L"STATIC", text, WS_CHILD, 0);
        if (label == nullptr) RaiseWindowsError("Create gateway configuration label");
        form_.formLabels.push_back(label);
        return label;
    }

    HWND CreateFormEdit(int id, DWORD extraStyle) {
        const HWND edit = CreateChild(content_, instance_, WS_EX_CLIENTEDGE, L"EDIT", L"",
                                      WS_CHILD | WS_TABSTOP | ES_AUTOHSCROLL | extraStyle, id);
        if (edit == nullptr) RaiseWindowsError("Create gateway configuration field");
        const bool password = id == kAdminPasswordId || id == kConfirmPasswordId;
        ::SendMessageW(edit, EM_LIMITTEXT, password ? kPasswordTypingLimit : kFieldTypingLimit, 0);
        form_.formInputs.push_back(edit);
        return edit;
    }

    HWND AdapterSelector(int id) {
        const HWND combo = CreateChild(content_, instance_, 0, L"COMBOBOX", L"",
                                       WS_CHILD | WS_VSCROLL | WS_TABSTOP | CBS_DROPDOWNLIST, id);
        if (combo == nullptr) RaiseWindowsError("Create gateway adapter selector");
        form_.formInputs.push_back(combo);
        return combo;
    }

    HWND CheckBox(int id, const wchar_t* text) {
        const HWND check = CreateChild(content_, instance_, 0, L"BUTTON", text, WS_CHILD | WS_TABSTOP | BS_AUTOCHECKBOX, id);
        if (check == nullptr) RaiseWindowsError("Create gateway access control");
        form_.formInputs.push_back(check);
        return check;
    }

    HWND AdvancedToggle() {
        const HWND toggle = CreateChild(content_, instance_, 0, L"BUTTON", L"高级设置", WS_CHILD | WS_TABSTOP,
                                        kAdvancedToggleId);
        if (toggle == nullptr) RaiseWindowsError("Create advanced gateway options");
        form_.formInputs.push_back(toggle);
        return toggle;
    }

private:
    ConfigFormControls& form_;
    HWND content_;
    HINSTANCE instance_;
};

// Only the gateway installer configures anything, and an uninstallation has nothing to configure.
bool FormBelongsToThisRun() {
    return std::string_view(InstallerRole()) == "gateway" && !CurrentLaunchSettings().uninstallMode;
}

}  // namespace

ConfigFormControls& FormControls() {
    static ConfigFormControls controls;
    return controls;
}

void CreateConfigForm(HWND content, HINSTANCE instance, SUBCLASSPROC hoverProc) {
    ConfigFormControls& form = FormControls();
    // Handles of an earlier window are dead; the record describes the controls made now.
    form = ConfigFormControls{};
    if (!FormBelongsToThisRun()) return;
    FormBuilder build(form, content, instance);

    form.modeLabel = build.Label(L"");
    form.warningsLabel = build.Label(L"");
    form.basicHeader = build.Label(L"基本参数");
    form.adminHeader = build.Label(L"管理员设置");
    form.fieldLabels[0] = build.Label(L"网关名称");
    form.gatewayNameEdit = build.CreateFormEdit(kGatewayNameId, 0);
    form.fieldLabels[1] = build.Label(L"中心服务器");
    form.serverEdit = build.CreateFormEdit(kServerId, 0);
    form.fieldLabels[2] = build.Label(L"直连端口");
    form.directPortEdit = build.CreateFormEdit(kDirectPortId, ES_NUMBER);
    form.fieldLabels[3] = build.Label(L"上联网卡");
    form.uplinkCombo = build.AdapterSelector(kUplinkId);
    form.fieldLabels[4] = build.Label(L"设备网卡");
    form.deviceCombo = build.AdapterSelector(kDeviceId);
    form.adminUserLabel = build.Label(L"管理员账号");
    form.adminUserEdit = build.CreateFormEdit(kAdminUserId, 0);
    form.passwordLabel = build.Label(L"管理员密码");
    form.adminPasswordEdit = build.CreateFormEdit(kAdminPasswordId, ES_PASSWORD);
    form.confirmLabel = build.Label(L"确认密码");
    form.confirmPasswordEdit = build.CreateFormEdit(kConfirmPasswordId, ES_PASSWORD);
    form.adminNoteLabel = build.Label(L"");
    form.remoteDesktopCheck = build.CheckBox(kRemoteDesktopId, L"允许远程桌面");
    form.fileAccessCheck = build.CheckBox(kFileAccessId, L"允许文件访问");
    form.advancedToggle = build.AdvancedToggle();
    form.serverKeyLabel = build.Label(L"服务器公钥");
    form.serverKeyEdit = build.CreateFormEdit(kServerKeyId, 0);
    form.uplinkDnsLabel = build.Label(L"上联 DNS");
    form.uplinkDnsEdit = build.CreateFormEdit(kUplinkDnsId, 0);

    form.passwordRows = {form.passwordLabel, form.adminPasswordEdit, form.confirmLabel, form.confirmPasswordEdit};
    form.advancedRows = {form.serverKeyLabel, form.serverKeyEdit, form.uplinkDnsLabel, form.uplinkDnsEdit};

    // The hover highlight is decoration: an input without it still works, so a refused subclass
    // does not stop the window.
    for (const HWND input : form.formInputs) CommonControls().setWindowSubclass(input, hoverProc, kHoverSubclassId, 0);
}

void EnableFormControls(bool enable, const ConfigSnapshot& snapshot) {
    const ConfigFormControls& form = FormControls();
    for (const HWND input : form.formInputs) ::EnableWindow(input, enable ? TRUE : FALSE);
    // Called from window handlers, also before any snapshot was read: a snapshot that cannot
    // answer keeps both fields locked rather than throwing into the window procedure.
    bool adminEditable = false;
    bool serverLocked = true;
    try {
        adminEditable = NeedsAdministrator(snapshot);
        serverLocked = PresetApplies(snapshot);
    } catch (const std::exception&) {
        adminEditable = false;
        serverLocked = true;
    }
    if (form.adminUserEdit != nullptr && !adminEditable) ::EnableWindow(form.adminUserEdit, FALSE);
    if (form.serverEdit != nullptr && serverLocked) ::EnableWindow(form.serverEdit, FALSE);
}

void HideFormControls() {
    const ConfigFormControls& form = FormControls();
    for (const HWND input : form.formInputs) ::ShowWindow(input, SW_HIDE);
    for (const HWND label : form.formLabels) ::ShowWindow(label, SW_HIDE);
}

namespace {

// The edit control moves a shorter text into its existing buffer and leaves the rest of the old
// text behind it; writing the same number of filler characters first overwrites it in place.
void EmptyPasswordField(HWND edit) {
    if (edit == nullptr) return;
    const int length = ::GetWindowTextLengthW(edit);
    if (length > 0) {
        std::wstring filler(static_cast<std::size_t>(length), L'*');
        ::SetWindowTextW(edit, filler.c_str());
    }
    ::SetWindowTextW(edit, L"");
}

}  // namespace

void ClearPasswordFields() {
    const ConfigFormControls& form = FormControls();
    EmptyPasswordField(form.adminPasswordEdit);
    EmptyPasswordField(form.confirmPasswordEdit);
}

}  // namespace kavoru
