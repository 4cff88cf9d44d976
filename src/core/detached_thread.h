#pragma once
// Starts the window's workers. CreateThread directly, not std::thread: std::thread brings the POSIX
// thread library's thread code and std::system_error into the installer, some 20 KB, for the
// three threads the window starts and never joins.
#include <functional>

namespace kavoru {

// Runs `work` on a new thread that nobody waits for. Raises "Start a worker thread" (Windows
// error) when the thread cannot be created; `work` never runs then. As with std::thread, a
// failure that leaves `work` ends the program.
void StartDetachedThread(std::function<void()> work);

}  // namespace kavoru
