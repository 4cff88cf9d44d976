#pragma once
// Tests that script the PowerShell stand-in, which Wine runs as powershell.exe: its recordings and
// faults on request (KAVORU_PS_...), or its own contract. Windows' powershell.exe runs the real
// install script instead (the bundle's QuietGateway.ps1 shows that), so there they skip.
#include <gtest/gtest.h>

#include "core/wine_platform.h"

#define KAVORU_SKIP_WITHOUT_POWERSHELL_STANDIN()                                                         \
    if (!::kavoru::IsWinePlatform())                                                                     \
    GTEST_SKIP() << "runs only under Wine: it scripts the PowerShell stand-in (KAVORU_PS_...), and Windows " \
                    "runs its own powershell.exe"
