#pragma once
// What --help and --version print: for administrators who meet the setup without its docs.
#include <string>
#include <string_view>

namespace kavoru {

// The role's usage text: its file name, the options it takes, the exit codes and where the run's
// log is. Lines end with a line feed.
std::string UsageText(std::string_view role);

// The version line: "1.4.9" and a line feed.
std::string VersionText();

}  // namespace kavoru
