#pragma once
// Copying a text to the clipboard as CF_UNICODETEXT.
#include <windows.h>

#include <string>

namespace kavoru {

enum class ClipboardCopy { Busy, Failed, Copied };

// Busy: OpenClipboard failed, nothing changed. Failed: the clipboard was opened but did not take
// the text (the memory is freed again).
ClipboardCopy CopyTextToClipboard(HWND owner, const std::wstring& text);

}  // namespace kavoru
