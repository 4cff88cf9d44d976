#pragma once
#include <string>

namespace kavoru {

// The Windows folder ("C:\Windows") as the system knows it. The installer runs with administrator
// rights and starts PowerShell and other helpers from here, so it must not take the folder from
// %SystemRoot% or %windir%: an elevated process inherits those from the user's environment, which
// the user can change without elevation. Fails with the Windows error "Read Windows folder".
std::wstring WindowsFolder();

}  // namespace kavoru
