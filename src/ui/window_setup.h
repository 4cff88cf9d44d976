#pragma once
// Window setup and message loop: the classes, the two windows, the fixed controls,
// fonts per DPI and the window's placement on its monitor.
#include <windows.h>

namespace kavoru {

inline constexpr wchar_t kMainWindowClass[] = L"KavoruNativeSetup";
inline constexpr wchar_t kContentWindowClass[] = L"KavoruSetupContent";
inline constexpr DWORD kMainWindowStyle = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;

// Control ids.
enum ControlId : int {
    kPrimaryButtonId = 100,
    kCancelButtonId = 101,
    kOptionsToggleId = 102,
    kLogToggleId = 103,
    kChangeButtonId = 104,
    kBrowseButtonId = 105,
    kCopyLogButtonId = 106,
    kDirectoryEditId = 110,
    kLogEditId = 111,
    kAdvancedToggleId = 2014,
};

// Everything up to the message loop, the automatic start of the
// elevated instance included. Returns whether COM was initialised (the caller then uninitialises
// it after the loop). Throws the creation failures. Tests call it to get the real window without
// the loop.
bool CreateInstallerWindow(HINSTANCE instance);

// The message loop: runs until WM_QUIT; 1 if GetMessageW reported an error, else 0.
int RunMessageLoop();

// Creates the four fonts for the current DPI, hands them to the controls, deletes the old ones.
void CreateFonts();

// Sizes and positions the main window for the current DPI; `suggested` comes with WM_DPICHANGED.
void PlaceWindow(const RECT* suggested);

}  // namespace kavoru
