#pragma once
// The messages the background workers post to the installer window. A heap payload belongs to
// the window once PostMessageW succeeded; when posting fails, the poster frees it.
#include <windows.h>

#include <memory>
#include <utility>

#include "core/window_posting.h"

namespace kavoru {

// lParam: heap std::wstring, one log line.
inline constexpr UINT WM_APP_LOG_LINE = WM_APP + 1;
// wParam: the operation's result code, 0 = success. The install worker's last act.
inline constexpr UINT WM_APP_OPERATION_DONE = WM_APP + 2;
// wParam: 0 extracting and verifying, 1 install script running, 2 validating the configuration.
inline constexpr UINT WM_APP_PHASE = WM_APP + 3;
// Posted by the window to itself after a successful gateway installation.
inline constexpr UINT WM_APP_OPEN_ADMIN_PAGE = WM_APP + 4;
// lParam: heap JsonValue, the parsed "--installer-config-read" response.
inline constexpr UINT WM_APP_CONFIG_READ = WM_APP + 5;
// lParam: heap std::wstring with the reason, or null.
inline constexpr UINT WM_APP_CONFIG_READ_FAILED = WM_APP + 6;
// lParam: heap std::wstring with the reason, or null. The worker ends without OPERATION_DONE.
inline constexpr UINT WM_APP_CONFIG_REJECTED = WM_APP + 7;
// lParam: heap std::wstring, the signer of the installer's valid signature, or null when it is not
// validly signed.
inline constexpr UINT WM_APP_SIGNATURE_CHECKED = WM_APP + 8;

// Posts `payload` as lParam; ownership passes to the window only when the post succeeds.
template <typename T>
bool PostOwnedPayload(HWND window, UINT message, WPARAM wParam, std::unique_ptr<T> payload) {
    if (!PostToWindow(window, message, wParam, reinterpret_cast<LPARAM>(payload.get()))) return false;
    payload.release();
    return true;
}

// The same for a worker's final message: tries again until the window takes it (a full queue
// drains) or the window is gone, in which case the payload is freed here.
template <typename T>
bool PostOwnedPayloadUntilDelivered(HWND window, UINT message, WPARAM wParam, std::unique_ptr<T> payload) {
    if (!PostUntilDelivered(window, message, wParam, reinterpret_cast<LPARAM>(payload.get()))) return false;
    payload.release();
    return true;
}

// Takes back a payload on the window's side; null stays null.
template <typename T>
std::unique_ptr<T> AdoptPayload(LPARAM lParam) {
    return std::unique_ptr<T>(reinterpret_cast<T*>(lParam));
}

}  // namespace kavoru
