#pragma once
// Keys and the wheel as a person uses them, before a message is dispatched. The dialog manager
// moves the focus with Tab and the arrows and turns Return and Escape into IDOK and IDCANCEL for
// the main window; it does not treat owner-drawn buttons as push buttons, so Return and Escape
// are given their meaning here. A closed drop-down list or a field under the pointer would take
// the wheel for itself (a list changes its selection); over the form the wheel scrolls the form.
#include <windows.h>

namespace kavoru {

// True when the message was handled and must not be dispatched.
bool PreTranslateWindowMessage(MSG& message);

// Return: presses the focused owner-drawn button; in a single-line field of the shown form it
// presses the primary button. Both as a click does, with the same checks.
void OnReturnKey();

// Escape: what "取消" does, when it is shown and enabled.
void OnEscapeKey();

}  // namespace kavoru
