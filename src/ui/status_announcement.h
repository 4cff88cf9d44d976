#pragma once
// The status line says what the installer is doing ("正在安装…", "安装完成", a failure). A person
// who uses a screen reader does not see it change, so it is a live region: each change of its text
// is announced, politely (after what is being read), as Narrator and NVDA read live regions of
// Win32 windows.
#include <windows.h>

namespace kavoru {

// Announces every change of `statusLine`'s text from now on, until the control is destroyed.
void AnnounceStatusChanges(HWND statusLine);

}  // namespace kavoru
