// One window with one static text: the smallest program built the way the installer is built.
//   minimal-window.exe [--exit-after-paint] [--controls]
// --exit-after-paint closes the window once its first WM_PAINT is done, so timing the whole
// process measures start to first painted window. --controls adds a few standard controls whose
// events are echoed in a status text (id 130), for the window-driver tests.
#include <windows.h>

#include <shellapi.h>

#include <cstring>
#include <cwchar>
#include <string>

namespace {

constexpr wchar_t kClassName[] = L"KavoruMinimalWindow";
constexpr COLORREF kBackground = RGB(0x00, 0x78, 0xD7);
constexpr int kClientWidth = 480;
constexpr int kClientHeight = 320;

enum ControlId : int {
    kGreeting = 90,
    kClickButton = 100,
    kMessageButton = 101,
    kCopyButton = 102,
    kEdit = 110,
    kCombo = 120,
    kStatus = 130,
};

struct WindowState {
    bool exitAfterPaint = false;
    bool painted = false;
    HBRUSH background = nullptr;
    HFONT font = nullptr;
    int clicks = 0;
    int changes = 0;
};

WindowState state;

void SetStatus(HWND window, const std::wstring& text) { ::SetDlgItemTextW(window, kStatus, text.c_str()); }

std::wstring ControlText(HWND window, int id) {
    wchar_t text[512] = {};
    ::GetDlgItemTextW(window, id, text, 512);
    return text;
}

HWND AddControl(HWND parent, const wchar_t* className, const wchar_t* text, DWORD style, int id, int x, int y, int w,
                int h, DWORD exStyle = 0) {
    HWND control = ::CreateWindowExW(exStyle, className, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent,
                                     reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
    if (control != nullptr && state.font != nullptr) ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(state.font), TRUE);
    return control;
}

void AddTestControls(HWND window) {
    AddControl(window, L"BUTTON", L"确定", WS_TABSTOP | BS_PUSHBUTTON, kClickButton, 16, 64, 100, 30);
    AddControl(window, L"BUTTON", L"提示", WS_TABSTOP | BS_PUSHBUTTON, kMessageButton, 124, 64, 100, 30);
    AddControl(window, L"BUTTON", L"复制", WS_TABSTOP | BS_PUSHBUTTON, kCopyButton, 232, 64, 100, 30);
    AddControl(window, L"EDIT", L"", WS_TABSTOP | ES_AUTOHSCROLL, kEdit, 16, 104, 316, 26, WS_EX_CLIENTEDGE);
    HWND combo = AddControl(window, L"COMBOBOX", L"", WS_TABSTOP | CBS_DROPDOWNLIST | WS_VSCROLL, kCombo, 16, 140, 316, 200);
    for (const wchar_t* entry : {L"网关", L"服务器", L"访问"}) {
        ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry));
    }
    AddControl(window, L"STATIC", L"ready", 0, kStatus, 16, 180, 440, 24);
}

void CopyEditText(HWND window) {
    const std::wstring text = ControlText(window, kEdit);
    if (!::OpenClipboard(window)) {
        SetStatus(window, L"clipboard busy");
        return;
    }
    ::EmptyClipboard();
    const SIZE_T bytes = (text.size() + 1) * sizeof(wchar_t);
    HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, bytes);
    bool copied = false;
    if (memory != nullptr) {
        std::memcpy(::GlobalLock(memory), text.c_str(), bytes);
        ::GlobalUnlock(memory);
        copied = ::SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
        if (!copied) ::GlobalFree(memory);
    }
    ::CloseClipboard();
    SetStatus(window, copied ? L"copied" : L"copy failed");
}

void OnCommand(HWND window, int id, int code) {
    if (id == kClickButton && code == BN_CLICKED) {
        SetStatus(window, L"clicked " + std::to_wstring(++state.clicks));
    } else if (id == kMessageButton && code == BN_CLICKED) {
        const int answer = ::MessageBoxW(window, L"要继续吗？", L"Kavoru 提示", MB_OKCANCEL | MB_ICONQUESTION);
        SetStatus(window, L"message box " + std::to_wstring(answer));
    } else if (id == kCopyButton && code == BN_CLICKED) {
        CopyEditText(window);
    } else if (id == kEdit && code == EN_CHANGE) {
        SetStatus(window, L"changed " + std::to_wstring(++state.changes) + L": " + ControlText(window, kEdit));
    } else if (id == kCombo && code == CBN_SELCHANGE) {
        const LRESULT index = ::SendDlgItemMessageW(window, kCombo, CB_GETCURSEL, 0, 0);
        SetStatus(window, L"selected " + std::to_wstring(index) + L": " + ControlText(window, kCombo));
    }
}

void OnDpiChanged(HWND window, WPARAM wParam, const RECT* suggested) {
    wchar_t text[128];
    std::swprintf(text, 128, L"dpi %u %ld,%ld,%ld,%ld", static_cast<unsigned>(LOWORD(wParam)), suggested->left,
                  suggested->top, suggested->right, suggested->bottom);
    SetStatus(window, text);
    ::SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = ::BeginPaint(window, &paint);
        ::FillRect(dc, &paint.rcPaint, state.background);
        ::EndPaint(window, &paint);
        if (state.exitAfterPaint && !state.painted) ::PostMessageW(window, WM_CLOSE, 0, 0);
        state.painted = true;
        return 0;
    }
    case WM_COMMAND:
        OnCommand(window, LOWORD(wParam), HIWORD(wParam));
        return 0;
    case WM_DPICHANGED:
        OnDpiChanged(window, wParam, reinterpret_cast<const RECT*>(lParam));
        return 0;
    case WM_DESTROY:
        ::PostQuitMessage(0);
        return 0;
    default:
        return ::DefWindowProcW(window, message, wParam, lParam);
    }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    // The installer's first line too: as a baseline of DLL loading it then shows only what is
    // loaded before any program code can restrict the search (creating a window loads uxtheme).
    ::SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
    bool controls = false;
    int count = 0;
    if (LPWSTR* arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count)) {
        for (int i = 1; i < count; ++i) {
            if (std::wcscmp(arguments[i], L"--exit-after-paint") == 0) state.exitAfterPaint = true;
            if (std::wcscmp(arguments[i], L"--controls") == 0) controls = true;
        }
        ::LocalFree(arguments);
    }
    state.background = ::CreateSolidBrush(kBackground);
    state.font = ::CreateFontW(-15, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                               CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"Microsoft YaHei UI");

    WNDCLASSEXW windowClass = {sizeof windowClass};
    windowClass.lpfnWndProc = WindowProcedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = kClassName;
    if (!::RegisterClassExW(&windowClass)) return 1;

    const DWORD style = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
    RECT frame = {0, 0, kClientWidth, kClientHeight};
    ::AdjustWindowRectEx(&frame, style, FALSE, 0);
    HWND window = ::CreateWindowExW(0, kClassName, L"Kavoru 最小窗口", style, CW_USEDEFAULT, CW_USEDEFAULT,
                                    frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr, instance, nullptr);
    if (window == nullptr) return 1;
    AddControl(window, L"STATIC", L"Kavoru 最小窗口 · minimal window", SS_CENTER, kGreeting, 16, 24, 440, 28);
    if (controls) AddTestControls(window);
    ::ShowWindow(window, SW_SHOW);
    ::UpdateWindow(window);

    MSG message;
    int result;
    while ((result = ::GetMessageW(&message, nullptr, 0, 0)) > 0) {
        if (::IsDialogMessageW(window, &message)) continue;
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    if (state.font != nullptr) ::DeleteObject(state.font);
    ::DeleteObject(state.background);
    return result < 0 ? 1 : 0;
}
