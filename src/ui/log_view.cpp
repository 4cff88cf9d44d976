/*
 * Keeps a multi-line edit control in step with the log text. SetUpLogView runs once on a new
 * control, and its answer must be passed as crLf to each later ExtendLogView, because with added
 * CRs the view is longer than logText and offsets into one do not fit the other.
 */
#include "ui/log_view.h"

#include "core/wine_platform.h"
#include "ui/installer_texts.h"

namespace kavoru {

std::wstring LogViewText(std::wstring_view logText, std::size_t from, bool crLf) {
    if (!crLf) return std::wstring(logText.substr(from));
    std::wstring shown;
    shown.reserve(logText.size() - from + (logText.size() - from) / 16);
    // The look back at at - 1 may reach before `from`, so a CR that ended the previous batch still
    // counts and its LF gets no second one. With crLf, "a\r\nb\n" comes out as "a\r\nb\r\n".
    for (std::size_t at = from; at < logText.size(); ++at) {
        if (logText[at] == L'\n' && (at == 0 || logText[at - 1] != L'\r')) shown += L'\r';
        shown += logText[at];
    }
    return shown;
}

bool LogViewNeedsCrLf(LRESULT extendedStyleReadBack, bool wine) {
    return !wine && (static_cast<DWORD>(extendedStyleReadBack) & kEditAllowEolAll) != kEditAllowEolAll;
}

bool SetUpLogView(HWND logEdit) {
    ::SendMessageW(logEdit, kEditSetExtendedStyle, kEditAllowEolAll, kEditAllowEolAll);
    const bool crLf = LogViewNeedsCrLf(::SendMessageW(logEdit, kEditGetExtendedStyle, 0, 0), IsWinePlatform());
    // With CR LF a full log is up to twice as long in the view.
    ::SendMessageW(logEdit, EM_LIMITTEXT, crLf ? 2 * kLogCapacity : kLogCapacity, 0);
    return crLf;
}

void ExtendLogView(HWND logEdit, bool crLf, const std::wstring& logText, std::size_t previousLength, bool trimmed) {
    if (trimmed) {
        ::SetWindowTextW(logEdit, LogViewText(logText, 0, crLf).c_str());
    } else {
        // Extend the view at its end instead of resetting the whole text: a long log stays cheap.
        const int shown = ::GetWindowTextLengthW(logEdit);
        ::SendMessageW(logEdit, EM_SETSEL, shown, shown);
        const std::wstring tail = LogViewText(logText, previousLength, crLf);
        ::SendMessageW(logEdit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(tail.c_str()));
    }
    const LPARAM end = ::GetWindowTextLengthW(logEdit);
    ::SendMessageW(logEdit, EM_SETSEL, static_cast<WPARAM>(end), end);
    ::SendMessageW(logEdit, EM_SCROLLCARET, 0, 0);
}

}  // namespace kavoru
