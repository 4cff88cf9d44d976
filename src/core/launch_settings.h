#pragma once
// What the command line and the executable's own name decide for the whole run.
#include <cstdint>
#include <string>
#include <vector>

namespace kavoru {

struct LaunchSettings {
    bool uninstallMode = false;
    bool elevatedInstance = false;
    uint32_t waitParentProcessId = 0;  // 0: none
    std::wstring originalUninstallerPath;
    std::wstring installDirectory;
};

// Options that only the entry point itself uses.
struct EntryOptions {
    bool verifyOnly = false;   // --verify-only or --extract-only
    std::wstring outputFolder; // --output
    bool quiet = false;        // --quiet: unattended, no window
    std::wstring settingsFile; // --settings: the gateway settings of an unattended installation
    // --ready-event: the inherited event an unattended temporary uninstaller sets when its first
    // instance may end; 0: none.
    uint32_t readyEvent = 0;
    // --settings or --ready-event was given, whatever its value ("" and 0 included).
    bool quietOptionGiven = false;
    std::wstring logFile;  // --log: where the run also writes what it prints and shows
    bool logGiven = false; // --log was given, whatever its value
    // The log file of an elevated process, which it never opens by a path. --log-handle: the file
    // a temporary uninstaller inherits from the instance that started it. --parent-log and
    // --parent-log-taken: the file and the event the window's elevated instance duplicates from
    // its first instance. 0: none.
    uint32_t logHandle = 0;
    uint32_t parentLogHandle = 0;
    uint32_t parentLogTaken = 0;
    bool logHandleGiven = false;  // --log-handle, whatever its value
    bool parentLogGiven = false;  // --parent-log or --parent-log-taken, whatever its value
    bool help = false;     // --help, -h or /?: the usage text, nothing else
    bool version = false;  // --version: the version, nothing else
};

// Written by the entry point before the window exists; afterwards only the window thread
// replaces installDirectory, and workers it starts later see the new value.
LaunchSettings& CurrentLaunchSettings();

// Walks the arguments (program name excluded) in order, updating settings and options.
// "Missing command line value", "Unknown installer argument", and the --wait-parent texts.
void ApplyCommandLine(const std::vector<std::wstring>& arguments, LaunchSettings& settings, EntryOptions& options);

// Options that belong to one mode only: "Read-only verification cannot install or uninstall" for
// --quiet, --settings, --ready-event, --log or the log handles with --verify-only; "--settings and
// --ready-event need --quiet" for those two without --quiet; for the window's elevated instance,
// which must not open a path its unelevated first instance gives it, "--log is not for the
// elevated window" (the first instance opens it); "--log-handle needs --elevated" without
// --elevated; "--parent-log needs the elevated window" for --parent-log(-taken) without --elevated
// or with --quiet.
void CheckOptionModes(const EntryOptions& options, const LaunchSettings& settings);

// Base-10 conversion with the standard library's unsigned-long rules on a 32-bit unsigned long:
// leading white space and a sign allowed (minus wraps), stops at the first non-digit.
// "invalid stoul argument" without digits, "stoul argument out of range" beyond 32 bits.
uint32_t ParseProcessIdArgument(const std::wstring& text);

// The file-name part of a path ("\" or "/" separated).
std::wstring FileNamePart(const std::wstring& path);
// The path without its last component.
std::wstring ParentFolder(const std::wstring& path);
// Whether the executable's file name makes it the installed uninstaller.
bool IsUninstallerFileName(const std::wstring& fileName);

}  // namespace kavoru
