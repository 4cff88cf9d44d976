#pragma once
// The driver's command language: a sequence of commands with their arguments, run in order
// against one current window. Every result is one line (see docs/window-driver.md); the first
// failing command prints "ERROR<TAB>command<TAB>message" and ends the run.
#include <functional>
#include <string>
#include <vector>

namespace kavoru::driver {

// Runs the commands; `emit` receives each output line without its line feed. Returns 0 when
// every command succeeded, 1 after a failing command, 2 for a malformed script (nothing run).
int RunDriverScript(const std::vector<std::wstring>& arguments, const std::function<void(const std::string&)>& emit);

}  // namespace kavoru::driver
