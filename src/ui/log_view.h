#pragma once
// The log view: a read-only multi-line edit control that shows `logText`. The text keeps LF line
// ends (the clipboard and the transcript carry it as it is); Windows' edit control breaks lines at
// LF alone only with ES_EX_ALLOWEOL_ALL (Windows 10 1809 and later), so where it does not take
// that style the view is given the same text with CR LF.
#include <windows.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace kavoru {

// The edit control's extended styles (Windows 10 1809; not in every SDK's headers).
inline constexpr UINT kEditMessagesFirst = 0x1500;  // ECM_FIRST
inline constexpr UINT kEditSetExtendedStyle = kEditMessagesFirst + 10;  // EM_SETEXTENDEDSTYLE
inline constexpr UINT kEditGetExtendedStyle = kEditMessagesFirst + 11;  // EM_GETEXTENDEDSTYLE
inline constexpr DWORD kEditAllowEolCr = 0x1;  // ES_EX_ALLOWEOL_CR
inline constexpr DWORD kEditAllowEolLf = 0x2;  // ES_EX_ALLOWEOL_LF
inline constexpr DWORD kEditAllowEolAll = kEditAllowEolCr | kEditAllowEolLf;  // ES_EX_ALLOWEOL_ALL

// What the view shows for the log from `from` on: the text itself, or with every LF that follows
// no CR given one (a line a child ended with CR LF is not doubled).
std::wstring LogViewText(std::wstring_view logText, std::size_t from, bool crLf);

// Whether the view needs CR LF: not when the control reads the style back, nor under Wine, whose
// edit control breaks lines at LF without it.
bool LogViewNeedsCrLf(LRESULT extendedStyleReadBack, bool wine);

// Sets the text limit and the line ends of a new view; returns whether it needs CR LF.
bool SetUpLogView(HWND logEdit);

// Brings the view up to `logText` after lines were appended: `previousLength` is the text's length
// before them; after a trim (characters dropped at the start) the view takes the whole text again.
void ExtendLogView(HWND logEdit, bool crLf, const std::wstring& logText, std::size_t previousLength, bool trimmed);

}  // namespace kavoru
