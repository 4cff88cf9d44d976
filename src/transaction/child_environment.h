#pragma once
// The environment the elevated installer gives the programs it starts (PowerShell with the install
// script, the gateway program). An elevated process can have its environment from the account that
// asked for elevation, whose own settings that account changes without elevation; a few variables
// there would make the child load a library or a module of that account's choosing, or look for
// programs and libraries in its folders. Those are left out or set to the system's own values;
// everything else passes unchanged.
#include <string>
#include <vector>

namespace kavoru {

// Entries "NAME=value" as the process has them; entries that start with "=" (the shell's
// per-drive current folders) are kept as they are.
//   - left out: the .NET runtime's profiler and start-up hooks (COR_ENABLE_PROFILING,
//     COR_PROFILER, COR_PROFILER_PATH, COR_PROFILER_PATH_32, COR_PROFILER_PATH_64,
//     APPDOMAIN_MANAGER_ASM, APPDOMAIN_MANAGER_TYPE, and every COMPLUS_, CORECLR_ and DOTNET_
//     variable);
//   - set: SystemRoot and windir to the Windows folder, Path to the system's own folders,
//     PSModulePath to Windows PowerShell's own module folder only, and PSModuleAnalysisCachePath
//     (PowerShell's record of which module exports which command) to a file in `privateFolder`,
//     left out when that is empty. Windows PowerShell takes a PSModulePath equal to the machine's
//     value as unchanged and puts the account's own module folder first, so the value must differ
//     from it; an account could seed the analysis cache it keeps by default in its own profile.
// Names are compared without regard to case; the result is sorted by name as Windows expects of
// an environment block.
std::vector<std::wstring> ChildEnvironmentEntries(const std::vector<std::wstring>& current,
                                                  const std::wstring& windowsFolder,
                                                  const std::wstring& privateFolder);

// The entries as one block for CreateProcessW with CREATE_UNICODE_ENVIRONMENT.
std::wstring EnvironmentBlock(const std::vector<std::wstring>& entries);

// This process's environment ("Read environment" on failure).
std::vector<std::wstring> CurrentEnvironmentEntries();

// ChildEnvironmentEntries of this process with the system's Windows folder, as a block.
std::wstring ChildEnvironmentBlock(const std::wstring& privateFolder);

}  // namespace kavoru
