// The form's 28 controls: order, classes, ids, styles, texts, typing limits, the four lists, the
// hover subclass, the creation failure texts, and no form when uninstalling.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/launch_settings.h"
#include "form/form_window.h"
#include "support/test_support.h"

namespace kavoru {
namespace {

using test::FormWindow;
using test::TextOf;

// Drives CreateConfigForm inside a test window and compares what it leaves behind, both the live
// child windows and the fields of FormControls(), with one table of expected rows. Two
// thread-local creation hooks take part: one records the styles asked for, the other refuses a
// chosen kind of control so its failure text can be read. Each hook gets its input through
// thread-local pointers, which a test sets before installing the hook and clears after removing
// it. A FormWindow built with false leaves form creation to the test, so the hook can be in place
// first; the default one already has its form.
std::wstring ClassOf(HWND control) {
    // Zero-filled, so a failed call gives an empty string; 64 characters hold every class name in
    // the table.
    wchar_t name[64] = {};
    ::GetClassNameW(control, name, 64);
    return name;
}

struct ExpectedControl {
    // A pointer to member lets the table exist before any form does; HandleOf applies it to the
    // form under test.
    HWND ConfigFormControls::*handle;  // null for the five field labels, checked by index
    int fieldLabel;                    // index into fieldLabels, or -1
    // Compared with case, so it is spelled as the system reports it, unlike the upper-case names
    // of the refusal cases further down.
    const wchar_t* className;
    // 0 marks a label. The main test sorts controls into inputs and labels by this value and
    // expects the hover subclass by it too.
    int id;
    DWORD style;  // the whole style, visible bit included (none is visible)
    DWORD exStyle;
    // Null leaves the text unchecked, as in the two combo box rows; an empty string demands an
    // empty text.
    const wchar_t* text;
};

constexpr DWORD kEditStyle = WS_CHILD | WS_TABSTOP | ES_AUTOHSCROLL;
constexpr DWORD kComboStyle = WS_CHILD | WS_VSCROLL | WS_TABSTOP | CBS_DROPDOWNLIST;
constexpr DWORD kCheckStyle = WS_CHILD | WS_TABSTOP | BS_AUTOCHECKBOX;

// The position of a row is its creation position: the same index reads the child windows and the
// recorded styles. A control added in the middle of the form needs its row at the same place, or
// every later row fails.
const ExpectedControl kTable[] = {
    {&ConfigFormControls::modeLabel, -1, L"Static", 0, WS_CHILD, 0, L""},
    {&ConfigFormControls::warningsLabel, -1, L"Static", 0, WS_CHILD, 0, L""},
    {&ConfigFormControls::basicHeader, -1, L"Static", 0, WS_CHILD, 0, L"基本参数"},
    {&ConfigFormControls::adminHeader, -1, L"Static", 0, WS_CHILD, 0, L"管理员设置"},
    {nullptr, 0, L"Static", 0, WS_CHILD, 0, L"网关名称"},
    {&ConfigFormControls::gatewayNameEdit, -1, L"Edit", 2001, kEditStyle, WS_EX_CLIENTEDGE, L""},
    {nullptr, 1, L"Static", 0, WS_CHILD, 0, L"中心服务器"},
    {&ConfigFormControls::serverEdit, -1, L"Edit", 2002, kEditStyle, WS_EX_CLIENTEDGE, L""},
    {nullptr, 2, L"Static", 0, WS_CHILD, 0, L"直连端口"},
    {&ConfigFormControls::directPortEdit, -1, L"Edit", 2003, kEditStyle | ES_NUMBER, WS_EX_CLIENTEDGE, L""},
    {nullptr, 3, L"Static", 0, WS_CHILD, 0, L"上联网卡"},
    {&ConfigFormControls::uplinkCombo, -1, L"ComboBox", 2004, kComboStyle, 0, nullptr},
    {nullptr, 4, L"Static", 0, WS_CHILD, 0, L"设备网卡"},
    {&ConfigFormControls::deviceCombo, -1, L"ComboBox", 2005, kComboStyle, 0, nullptr},
    {&ConfigFormControls::adminUserLabel, -1, L"Static", 0, WS_CHILD, 0, L"管理员账号"},
    {&ConfigFormControls::adminUserEdit, -1, L"Edit", 2009, kEditStyle, WS_EX_CLIENTEDGE, L""},
    {&ConfigFormControls::passwordLabel, -1, L"Static", 0, WS_CHILD, 0, L"管理员密码"},
    {&ConfigFormControls::adminPasswordEdit, -1, L"Edit", 2010, kEditStyle | ES_PASSWORD, WS_EX_CLIENTEDGE, L""},
    {&ConfigFormControls::confirmLabel, -1, L"Static", 0, WS_CHILD, 0, L"确认密码"},
    {&ConfigFormControls::confirmPasswordEdit, -1, L"Edit", 2011, kEditStyle | ES_PASSWORD, WS_EX_CLIENTEDGE, L""},
    {&ConfigFormControls::adminNoteLabel, -1, L"Static", 0, WS_CHILD, 0, L""},
    {&ConfigFormControls::remoteDesktopCheck, -1, L"Button", 2012, kCheckStyle, 0, L"允许远程桌面"},
    {&ConfigFormControls::fileAccessCheck, -1, L"Button", 2013, kCheckStyle, 0, L"允许文件访问"},
    {&ConfigFormControls::advancedToggle, -1, L"Button", 2014, WS_CHILD | WS_TABSTOP, 0, L"高级设置"},
    {&ConfigFormControls::serverKeyLabel, -1, L"Static", 0, WS_CHILD, 0, L"服务器公钥"},
    {&ConfigFormControls::serverKeyEdit, -1, L"Edit", 2015, kEditStyle, WS_EX_CLIENTEDGE, L""},
    {&ConfigFormControls::uplinkDnsLabel, -1, L"Static", 0, WS_CHILD, 0, L"上联 DNS"},
    {&ConfigFormControls::uplinkDnsEdit, -1, L"Edit", 2016, kEditStyle, WS_EX_CLIENTEDGE, L""},
};

// The index is used just for rows without a member pointer, so the -1 of the other rows never
// reaches the array.
HWND HandleOf(const ConfigFormControls& form, const ExpectedControl& row) {
    return row.handle != nullptr ? form.*(row.handle) : form.fieldLabels[row.fieldLabel];
}

// The import library lacks it: comctl32 exports it by ordinal only.
bool HasHoverSubclass(HWND control) {
    using GetWindowSubclassFunction = BOOL(WINAPI*)(HWND, SUBCLASSPROC, UINT_PTR, DWORD_PTR*);
    // Looked up on the first call and kept. GetModuleHandleW does not load anything, so comctl32
    // must already be in the process.
    static const auto getWindowSubclass = reinterpret_cast<GetWindowSubclassFunction>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"comctl32.dll"), MAKEINTRESOURCEA(411))));
    if (getWindowSubclass == nullptr) {
        ADD_FAILURE() << "comctl32 has no GetWindowSubclass";
        return false;
    }
    DWORD_PTR data = 0;
    // A subclass is identified by its procedure together with its id, so the same procedure under
    // an id other than 1 counts as absent. The reference data is fetched but not compared.
    return getWindowSubclass(control, test::PassThroughHover, 1, &data) != FALSE;
}

// Children in the order they were created: the system keeps siblings in creation order.
std::vector<HWND> ChildrenInOrder(HWND parent) {
    std::vector<HWND> children;
    // Steps from sibling to sibling, so a window nested inside a control is not counted as a
    // control of the form.
    for (HWND child = ::GetWindow(parent, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
        children.push_back(child);
    }
    return children;
}

// A hook procedure has no parameter for caller data, so the test hands over its vector and parent
// window here. Thread-local fits, because the hook is installed for one thread and runs on it.
thread_local std::vector<DWORD>* requestedStyles = nullptr;
thread_local HWND recordedParent = nullptr;

// Sees each creation request before the window exists, when the style is still exactly what the
// caller passed, and lets the creation go on.
LRESULT CALLBACK RecordStyles(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_CREATEWND && requestedStyles != nullptr) {
        const CREATESTRUCTW* create = reinterpret_cast<CBT_CREATEWNDW*>(lParam)->lpcs;
        // The drop-down list of a combo box is a window of its own and passes through here too;
        // without the parent test it would shift later entries against the table. The null test
        // keeps top-level windows, whose parent is null, from matching an unset recordedParent.
        if (create->hwndParent == recordedParent && recordedParent != nullptr) {
            requestedStyles->push_back(static_cast<DWORD>(create->style));
        }
    }
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

TEST(ConfigFormControls, TheTwentyEightControlsInTheirOrderWithIdsStylesAndTexts) {
    FormWindow window(false);
    std::vector<DWORD> requested;
    requestedStyles = &requested;
    recordedParent = window.content();
    // A null module is allowed here because the procedure lies in this process and the hook covers
    // just the current thread.
    const HHOOK hook = ::SetWindowsHookExW(WH_CBT, RecordStyles, nullptr, ::GetCurrentThreadId());
    ASSERT_NE(hook, nullptr);
    CreateConfigForm(window.content(), ::GetModuleHandleW(nullptr), test::PassThroughHover);
    ::UnhookWindowsHookEx(hook);
    // The vector is a local of this test, so the pointer must not outlive it.
    requestedStyles = nullptr;
    const ConfigFormControls& form = FormControls();
    const std::vector<HWND> children = ChildrenInOrder(window.content());
    // Fatal on a mismatch, because the loop below indexes the children by table row.
    ASSERT_EQ(children.size(), std::size(kTable));

    std::vector<HWND> inputs, labels;
    for (size_t index = 0; index < std::size(kTable); ++index) {
        const ExpectedControl& row = kTable[index];
        SCOPED_TRACE("control " + std::to_string(index + 1));
        const HWND control = HandleOf(form, row);
        // Ties the two views together: the window at this position must be the very one the form
        // stores under this row's field.
        EXPECT_EQ(children[index], control);
        EXPECT_EQ(::GetParent(control), window.content());
        EXPECT_EQ(ClassOf(control), row.className);
        EXPECT_EQ(::GetDlgCtrlID(control), row.id);
        // As asked for at creation: a combo box hands WS_VSCROLL on to its drop-down list and
        // the list shows it only when needed, so the live styles cannot tell.
        ASSERT_LT(index, requested.size());
        EXPECT_EQ(requested[index], row.style);
        // Masked to the one bit of interest, so other extended bits do not matter; a row with 0
        // demands that the edge is absent.
        EXPECT_EQ(static_cast<DWORD>(::GetWindowLongPtrW(control, GWL_EXSTYLE)) & WS_EX_CLIENTEDGE, row.exStyle);
        if (row.text != nullptr) {
            EXPECT_EQ(TextOf(control), row.text);
        }
        (row.id != 0 ? inputs : labels).push_back(control);
        RECT bounds{};
        ::GetWindowRect(control, &bounds);
        // Controls start with no width; creating the form does not place them.
        EXPECT_EQ(bounds.right - bounds.left, 0);
        // Every input carries the hover subclass with id 1; no label does.
        EXPECT_EQ(HasHoverSubclass(control), row.id != 0);
        if (row.className == std::wstring(L"Edit")) {
            // The limit is asked of the edit control itself: 256 characters for the two password
            // fields, 2048 for the other edits.
            const bool password = row.id == 2010 || row.id == 2011;
            EXPECT_EQ(::SendMessageW(control, EM_GETLIMITTEXT, 0, 0), password ? 256 : 2048);
        }
    }
    // Vector equality includes order, so both lists must follow creation order: 13 rows with an id
    // and 15 without make the 28.
    EXPECT_EQ(form.formInputs, inputs);
    EXPECT_EQ(form.formLabels, labels);
    EXPECT_EQ(inputs.size(), 13u);
    EXPECT_EQ(labels.size(), 15u);
    EXPECT_EQ(form.passwordRows,
              (std::vector<HWND>{form.passwordLabel, form.adminPasswordEdit, form.confirmLabel, form.confirmPasswordEdit}));
    EXPECT_EQ(form.advancedRows,
              (std::vector<HWND>{form.serverKeyLabel, form.serverKeyEdit, form.uplinkDnsLabel, form.uplinkDnsEdit}));
    // These lists run parallel to the combo box entries and are filled by population, so a form
    // just created has none.
    EXPECT_TRUE(form.uplinkSelections.empty());
    EXPECT_TRUE(form.deviceSelections.empty());
}

TEST(ConfigFormControls, NoFormWhenUninstalling) {
    LaunchSettings& settings = CurrentLaunchSettings();
    // Must be set before the window is built, since that is when the form would be created. It is
    // put back right after, because the settings are shared and later tests would otherwise get no
    // form.
    settings.uninstallMode = true;
    FormWindow window;
    settings.uninstallMode = false;
    const ConfigFormControls& form = FormControls();
    EXPECT_EQ(::GetWindow(window.content(), GW_CHILD), nullptr);
    EXPECT_EQ(form.gatewayNameEdit, nullptr);
    EXPECT_TRUE(form.formInputs.empty());
    EXPECT_TRUE(form.formLabels.empty());
    EXPECT_TRUE(form.passwordRows.empty());
    EXPECT_TRUE(form.advancedRows.empty());
    // What the window calls on a form that does not exist does nothing and does not fail.
    ClearPasswordFields();
    HideFormControls();
    EnableFormControls(true, ConfigSnapshot{});
}

// Refuses, through the system's own creation hook, the first window of one class and style
// family: each kind of control reports its own failure text.
struct RefusedCreation {
    const wchar_t* className;
    // The low four bits hold the button type, 3 for BS_AUTOCHECKBOX and 0 for BS_PUSHBUTTON. The
    // check boxes come before the push button, so without this test the push button case would
    // already stop at a check box.
    DWORD styleBits;  // refused when (style & 0xF) of a button equals this; ignored for others
    const char* expected;
};
thread_local const RefusedCreation* refused = nullptr;
thread_local HHOOK creationHook = nullptr;

LRESULT CALLBACK RefuseCreation(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_CREATEWND && refused != nullptr) {
        const CREATESTRUCTW* create = reinterpret_cast<CBT_CREATEWNDW*>(lParam)->lpcs;
        // A class may be given as an atom, a small number in place of a pointer, and comparing
        // that as a string would read an invalid address.
        const bool namedClass = !IS_INTRESOURCE(create->lpszClass);
        if (namedClass && _wcsicmp(create->lpszClass, refused->className) == 0 &&
            (_wcsicmp(refused->className, L"BUTTON") != 0 ||
             (static_cast<DWORD>(create->style) & 0xF) == refused->styleBits)) {
            // A nonzero answer at this point makes the system give up the window, so the creating
            // call returns null.
            return 1;
        }
    }
    return ::CallNextHookEx(creationHook, code, wParam, lParam);
}

TEST(ConfigFormControls, EachKindOfControlReportsItsOwnCreationFailure) {
    const RefusedCreation cases[] = {
        {L"STATIC", 0, "Create gateway configuration label"},
        {L"EDIT", 0, "Create gateway configuration field"},
        {L"COMBOBOX", 0, "Create gateway adapter selector"},
        {L"BUTTON", BS_AUTOCHECKBOX, "Create gateway access control"},
        {L"BUTTON", BS_PUSHBUTTON, "Create advanced gateway options"},
    };
    for (const RefusedCreation& c : cases) {
        SCOPED_TRACE(c.expected);
        // A fresh window for each case, since the previous one was left with a partly built form.
        // It is created before the hook, so its own windows cannot be refused.
        FormWindow window(false);
        refused = &c;
        creationHook = ::SetWindowsHookExW(WH_CBT, RefuseCreation, nullptr, ::GetCurrentThreadId());
        ASSERT_NE(creationHook, nullptr);
        // The failure is caught inside this call, so the hook is removed before anything is
        // checked.
        const std::string failure = test::FailureOf(
            [&] { CreateConfigForm(window.content(), ::GetModuleHandleW(nullptr), test::PassThroughHover); });
        ::UnhookWindowsHookEx(creationHook);
        refused = nullptr;
        // The part after the marker depends on the system's error, so the text is compared up to
        // it. Without a marker the whole text is compared, and the next line then fails.
        EXPECT_EQ(failure.substr(0, failure.find(" (Windows error ")), c.expected) << failure;
        EXPECT_NE(failure.find(" (Windows error "), std::string::npos) << failure;
    }
}

TEST(ConfigFormControls, EnableHideAndClear) {
    FormWindow window;
    const ConfigFormControls& form = FormControls();
    // Controls are created hidden, so they are shown first; otherwise the checks after hiding
    // would pass even if hiding did nothing.
    for (HWND control : form.formInputs) ::ShowWindow(control, SW_SHOW);
    for (HWND control : form.formLabels) ::ShowWindow(control, SW_SHOW);
    HideFormControls();
    // Reads the control's own style bit, because IsWindowVisible would also be false when just a
    // parent window is hidden.
    for (HWND control : form.formInputs) EXPECT_FALSE(::GetWindowLongPtrW(control, GWL_STYLE) & WS_VISIBLE);
    for (HWND control : form.formLabels) EXPECT_FALSE(::GetWindowLongPtrW(control, GWL_STYLE) & WS_VISIBLE);

    test::SetText(form.adminPasswordEdit, L"typed");
    test::SetText(form.confirmPasswordEdit, L"typed");
    ClearPasswordFields();
    EXPECT_EQ(TextOf(form.adminPasswordEdit), L"");
    EXPECT_EQ(TextOf(form.confirmPasswordEdit), L"");

    // Before any read the snapshot cannot say who may edit the name and the server: both stay
    // locked, and nothing is thrown into the window procedure that calls this.
    EnableFormControls(true, ConfigSnapshot{});
    for (HWND control : form.formInputs) {
        const bool locked = control == form.adminUserEdit || control == form.serverEdit;
        EXPECT_EQ(::IsWindowEnabled(control) != FALSE, !locked) << ::GetDlgCtrlID(control);
    }
    // Disabling overrides whatever the snapshot would permit: the eleven inputs that were enabled
    // above are locked as well.
    EnableFormControls(false, ConfigSnapshot{});
    for (HWND control : form.formInputs) EXPECT_FALSE(::IsWindowEnabled(control)) << ::GetDlgCtrlID(control);
}

}  // namespace
}  // namespace kavoru
