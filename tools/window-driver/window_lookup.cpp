/*
 * Finds top-level windows by enumerating them through one shared callback, and reads their class,
 * process and text. The waiting functions poll at a fixed interval against a deadline. Text is
 * read with sent messages that time out, so a hung window leads to an exception instead of an
 * endless wait.
 */
#include "window-driver/window_lookup.h"

#include <stdexcept>
#include <vector>

namespace kavoru::driver {
namespace {

constexpr DWORD kPollIntervalMs = 50;

struct Search {
    const std::wstring* className;
    DWORD processId;
    HWND found;
    std::vector<HWND>* all;  // when set, every match is collected instead of the first
};

// Called by EnumWindows for each top-level window, with a Search passed through the context value.
// Returning TRUE moves on to the next window; FALSE stops at the first match, leaving its handle
// in `found`.
BOOL CALLBACK MatchTopLevel(HWND window, LPARAM context) {
    auto* search = reinterpret_cast<Search*>(context);
    if (!::IsWindowVisible(window)) return TRUE;
    if (ReadClassName(window) != *search->className) return TRUE;
    if (search->processId != 0 && WindowProcessId(window) != search->processId) return TRUE;
    if (search->all != nullptr) {
        search->all->push_back(window);
        return TRUE;
    }
    search->found = window;
    return FALSE;
}

}  // namespace

std::wstring ReadClassName(HWND window) {
    wchar_t name[256] = {};
    const int length = ::GetClassNameW(window, name, 256);
    // A failed call returns 0 and so gives an empty name, which the search simply treats as
    // another class.
    return std::wstring(name, length > 0 ? length : 0);
}

DWORD WindowProcessId(HWND window) {
    // Stays 0 if the window no longer exists.
    DWORD processId = 0;
    ::GetWindowThreadProcessId(window, &processId);
    return processId;
}

HWND FindTopLevelWindow(const std::wstring& className, DWORD processId) {
    Search search{&className, processId, nullptr, nullptr};
    ::EnumWindows(MatchTopLevel, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::vector<HWND> FindTopLevelWindows(const std::wstring& className) {
    std::vector<HWND> all;
    // Process ID 0 turns the process filter off, and the vector pointer switches the callback to
    // collecting.
    Search search{&className, 0, nullptr, &all};
    ::EnumWindows(MatchTopLevel, reinterpret_cast<LPARAM>(&search));
    return all;
}

HWND WaitForTopLevelWindow(const std::wstring& className, DWORD timeoutMs, DWORD processId) {
    const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
    for (;;) {
        // Searching before the deadline test means a zero timeout still makes one attempt.
        if (HWND window = FindTopLevelWindow(className, processId)) return window;
        if (::GetTickCount64() >= deadline) return nullptr;
        ::Sleep(kPollIntervalMs);
    }
}

bool WaitForWindowGone(HWND window, DWORD timeoutMs) {
    const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
    // A window that is merely hidden still exists, so the wait goes on until it is destroyed.
    while (::IsWindow(window)) {
        if (::GetTickCount64() >= deadline) return false;
        ::Sleep(kPollIntervalMs);
    }
    return true;
}

std::wstring ReadWindowText(HWND window) {
    DWORD_PTR length = 0;
    if (!::SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, kSendTimeoutMs, &length)) {
        throw std::runtime_error("window does not answer WM_GETTEXTLENGTH");
    }
    // WM_GETTEXTLENGTH leaves out the terminating null, but the size given to WM_GETTEXT includes
    // it, hence the extra element.
    std::vector<wchar_t> text(length + 1, L'\0');
    DWORD_PTR copied = 0;
    if (!::SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), SMTO_ABORTIFHUNG,
                               kSendTimeoutMs, &copied)) {
        throw std::runtime_error("window does not answer WM_GETTEXT");
    }
    // The count comes from the other window's reply, so it is limited to the buffer. With a length
    // of 5 the buffer holds 6: a reply of 3 gives 3 characters, a reply of 9 gives 5.
    return std::wstring(text.data(), copied < text.size() ? copied : text.size() - 1);
}

}  // namespace kavoru::driver
