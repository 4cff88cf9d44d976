#pragma once
// The clipboard as another program sees it: busy while held open, text read and written.
#include <windows.h>

#include <optional>
#include <string>

namespace kavoru::driver {

// Holds the clipboard open until destroyed, so every other program finds it busy.
class ClipboardHold {
public:
    ClipboardHold();  // throws when the clipboard is already busy
    ~ClipboardHold();
    ClipboardHold(const ClipboardHold&) = delete;
    ClipboardHold& operator=(const ClipboardHold&) = delete;
};

// CF_UNICODETEXT on the clipboard, or nullopt when it holds no text. Throws when busy.
std::optional<std::wstring> ReadClipboardText();

// Replaces the clipboard's content with the text. Throws when busy.
void WriteClipboardText(const std::wstring& text);

}  // namespace kavoru::driver
