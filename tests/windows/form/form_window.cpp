#include "form/form_window.h"

#include <gtest/gtest.h>

namespace kavoru::test {
namespace {

constexpr const wchar_t* kMainClass = L"KavoruFormTestMain";
constexpr const wchar_t* kContentClass = L"KavoruFormTestContent";

void RegisterClasses() {
    static const bool registered = [] {
        WNDCLASSEXW windowClass{sizeof windowClass};
        windowClass.lpfnWndProc = ::DefWindowProcW;
        windowClass.hInstance = ::GetModuleHandleW(nullptr);
        windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        windowClass.lpszClassName = kMainClass;
        ::RegisterClassExW(&windowClass);
        windowClass.lpszClassName = kContentClass;
        ::RegisterClassExW(&windowClass);
        return true;
    }();
    (void)registered;
}

}  // namespace

LRESULT CALLBACK PassThroughHover(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
    return ::DefSubclassProc(window, message, wParam, lParam);
}

FormWindow::FormWindow(bool createForm) {
    RegisterClasses();
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    main_ = ::CreateWindowExW(0, kMainClass, L"配置表单测试", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0, 960, 740,
                              nullptr, nullptr, instance, nullptr);
    EXPECT_NE(main_, nullptr);
    content_ = ::CreateWindowExW(WS_EX_CONTROLPARENT, kContentClass, L"安装内容", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN,
                                 0, 0, 940, 700, main_, nullptr, instance, nullptr);
    EXPECT_NE(content_, nullptr);
    if (createForm) CreateConfigForm(content_, instance, PassThroughHover);
}

FormWindow::~FormWindow() {
    if (main_ != nullptr) ::DestroyWindow(main_);
}

std::wstring TextOf(HWND control) {
    std::wstring text(static_cast<size_t>(::GetWindowTextLengthW(control)) + 1, L'\0');
    text.resize(static_cast<size_t>(::GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
    return text;
}

void SetText(HWND control, const std::wstring& text) { ::SetWindowTextW(control, text.c_str()); }

std::wstring EntryText(HWND combo, int index) {
    const LRESULT length = ::SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
    if (length < 0) return L"<no entry>";
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    ::SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<size_t>(length));
    return text;
}

int SelectedEntry(HWND combo) { return static_cast<int>(::SendMessageW(combo, CB_GETCURSEL, 0, 0)); }
int EntryCount(HWND combo) { return static_cast<int>(::SendMessageW(combo, CB_GETCOUNT, 0, 0)); }
bool IsTicked(HWND check) { return ::SendMessageW(check, BM_GETCHECK, 0, 0) == BST_CHECKED; }
void Tick(HWND check, bool ticked) { ::SendMessageW(check, BM_SETCHECK, ticked ? BST_CHECKED : BST_UNCHECKED, 0); }

}  // namespace kavoru::test
