#pragma once
// How the workers hand messages to the window. A thread's queue takes at most 10,000 posted
// messages (PostMessageW then fails with ERROR_NOT_ENOUGH_QUOTA), and a script that prints fast
// while the window is busy with a full log fills it. A line may be dropped then; the message that
// ends a worker may not, because the window stays busy, and refuses to close, until it arrives.
#include <windows.h>

namespace kavoru {

// The pause between two tries of a post that must arrive: long enough for the window's thread to
// take messages off its queue, short enough not to hold the ending up noticeably.
inline constexpr DWORD kPostRetryPauseMs = 10;

using WindowPostFunction = BOOL (*)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Every post of a worker goes through this call (PostMessageW unless replaced).
BOOL PostToWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Tests put a failing post in place with this to show the full-queue paths; nullptr puts
// PostMessageW back. The shipped program never calls it.
void ReplaceWindowPostFunction(WindowPostFunction post);

// Posts until the window takes the message, pausing between tries, for as long as the window
// exists. False only when the window is gone. Never sends: a sent message would overtake the
// lines posted before it. Call it from a worker only, never from the window's own thread.
bool PostUntilDelivered(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace kavoru
