#pragma once
// The footer's signature note: the check of the installer's own signature runs on a thread of its
// own, started once the window has been shown, so that the first window waits for no DLL and no
// file read; its answer arrives as WM_APP_SIGNATURE_CHECKED and repaints the footer.
#include <windows.h>

namespace kavoru {

// Starts the check (Seams().verifiedSigner) for `window`. A thread that cannot start leaves the
// footer as it is: unsigned.
void StartSignatureCheck(HWND window);

// WM_APP_SIGNATURE_CHECKED: keeps the answer and repaints the footer band.
void OnSignatureChecked(LPARAM lParam);

}  // namespace kavoru
