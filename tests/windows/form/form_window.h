#pragma once
// A plain top-level window with a content child, the way the installer window holds the form,
// with the form created on the content. The hover subclass is a pass-through.
#include <windows.h>
#include <commctrl.h>

#include <string>

#include "ui/config_form.h"

namespace kavoru::test {

LRESULT CALLBACK PassThroughHover(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id, DWORD_PTR data);

class FormWindow {
public:
    // Creates the windows; `createForm` false leaves the form to the test.
    explicit FormWindow(bool createForm = true);
    ~FormWindow();
    FormWindow(const FormWindow&) = delete;
    FormWindow& operator=(const FormWindow&) = delete;

    HWND main() const { return main_; }
    HWND content() const { return content_; }

private:
    HWND main_ = nullptr;
    HWND content_ = nullptr;
};

// The control's text, read with the system's own calls (not the form's reader).
std::wstring TextOf(HWND control);
void SetText(HWND control, const std::wstring& text);
// Text of a drop-down list's entry, and the selected index (-1 for none).
std::wstring EntryText(HWND combo, int index);
int SelectedEntry(HWND combo);
int EntryCount(HWND combo);
bool IsTicked(HWND check);
void Tick(HWND check, bool ticked);

}  // namespace kavoru::test
