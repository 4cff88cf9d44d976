#pragma once
// Finding top-level windows of other processes, and reading window texts across processes.
#include <windows.h>

#include <string>
#include <vector>

namespace kavoru::driver {

// Sent messages to another process give up after this long instead of hanging the driver on a
// window that stopped answering.
constexpr UINT kSendTimeoutMs = 10000;

// A visible top-level window of that class (of that process, when processId is not 0), or null.
HWND FindTopLevelWindow(const std::wstring& className, DWORD processId = 0);

// Every visible top-level window of that class, in z-order.
std::vector<HWND> FindTopLevelWindows(const std::wstring& className);

// Polls FindTopLevelWindow until the window exists or timeoutMs has passed (then null).
HWND WaitForTopLevelWindow(const std::wstring& className, DWORD timeoutMs, DWORD processId = 0);

// Polls until `window` no longer exists; false on time-out.
bool WaitForWindowGone(HWND window, DWORD timeoutMs);

// WM_GETTEXT through a sent message with a time-out; throws when the window does not answer.
std::wstring ReadWindowText(HWND window);

std::wstring ReadClassName(HWND window);

DWORD WindowProcessId(HWND window);

}  // namespace kavoru::driver
