#pragma once
// What a test can ask of the stand-in through the environment, which the child inherits from the
// installer. Nothing here ever sees the configuration input except its length.
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace standin {

// KAVORU_PS_RECORD_ARGS: file that receives the arguments (program name excluded), one per line,
// UTF-8, each ended by LF. The file is replaced on every run.
void RecordArguments(const std::vector<std::wstring>& arguments);

// KAVORU_PS_RECORD_MODULE_PATHS: file that receives the two variables that say where PowerShell
// finds modules, "PSModulePath=<value>" and "PSModuleAnalysisCachePath=<value>" (or "<name> unset"),
// each ended by LF; replaced on every run.
void RecordModulePaths();

// KAVORU_PS_RECORD_INPUT_SIZE: file that receives the byte count of the configuration input.
void RecordInputSize(size_t bytes);

// The ways a test makes the script misbehave. They apply to every run, or only to runs whose
// -Action is one of KAVORU_PS_ONLY_ACTION (comma-separated) when that is set.
struct Misbehaviour {
    std::optional<DWORD> silenceMs;         // KAVORU_PS_SILENCE_MS: write nothing this long first
    std::optional<std::wstring> releaseFile;  // KAVORU_PS_RELEASE_FILE: write nothing until this
                                              // file exists, so a test sees the waiting state for
                                              // as long as it needs
    std::optional<DWORD> grandchildHoldMs;  // KAVORU_PS_GRANDCHILD_MS: a process of ours keeps
                                            // the output open this long after we exit
    std::optional<std::string> errorText;   // KAVORU_PS_ERROR_TEXT: a line on standard error
    std::optional<std::string> trailingText;  // KAVORU_PS_TRAILING_TEXT: last output, no line feed
    std::optional<DWORD> exitCode;          // KAVORU_PS_EXIT_CODE: skip the action, exit with this
};

Misbehaviour ReadMisbehaviour(const std::wstring& action);
// KAVORU_PS_WAIVE_PRESET=1: "-RequireInstallationPreset" is not enforced, so a test can install a
// package without a preset (the only way a new installation asks for an administrator).
bool PresetRequirementWaived();

// KAVORU_PS_PROGRAM_DATA: a test's own folder in place of the system's ProgramData, so that a test
// can prepare the data folder's parent; nothing when unset. (The script, like the stand-in
// otherwise, takes the known folder and never the ProgramData variable.)
std::optional<std::wstring> TestProgramDataFolder();

// KAVORU_PS_HOLD_AT names a step of the script where the run stops, so that a test can end it
// there as a power cut or a deployment tool's time-out would: "copy" (half of the files copied),
// "registration" (InstallLocation registered, the other values not yet), "apply" (the
// configuration about to be handed to the gateway program), "uninstall" (half of the files
// removed) or "removed" (every file removed, the registration and the manifest not yet). At that step the run creates KAVORU_PS_HELD_FILE and waits for KAVORU_PS_RELEASE_FILE,
// which then no longer holds the start of the run; without a release file it waits for the limit.
void HoldAtStep(const char* step);

// KAVORU_PS_FAIL_COPY: the payload file (relative path, "/") whose copy fails as on a full disk.
bool CopyShouldFail(const std::string& relativePath);

// Waits until the release file exists. A run nobody releases fails after kReleaseLimitMs, a
// limit that only ends a hung test.
void WaitForRelease(const std::wstring& releaseFile);
inline constexpr DWORD kReleaseLimitMs = 600000;

// Starts a copy of this program that holds standard output and standard error open.
void StartOutputHolder(DWORD holdMs);

// The copy's whole life: wait until the stand-in that started it has ended and then at least
// holdMs more, then say so on the held output. Waiting for the end makes the copy's line the
// last one whatever the machine's load.
int RunOutputHolder(DWORD parentProcessId, DWORD holdMs);

// The switch that makes a copy of this program the output holder.
inline constexpr wchar_t kOutputHolderSwitch[] = L"--kavoru-hold-output";

}  // namespace standin
