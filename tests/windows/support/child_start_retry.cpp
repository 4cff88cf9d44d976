// Under Wine, a new process can end during its own start-up before it reports to its parent, and
// CreateProcessW then fails with ERROR_INTERNAL_ERROR (1359): Wine started without its preloader
// now and then finds the new process's heap where every Windows process maps its shared user data,
// about once in ten thousand starts (docs/platform-differences.md). scripts/setup installs the
// preloader; this stays for a machine without it. The test programs link with
// --wrap=__imp_CreateProcessW, so every start they or the code under test make comes here: under
// Wine, that one failure is logged and the start made again, twice at most. The product is
// untouched, and on Windows the failure stays a failure.
#include <windows.h>

#include <cstdio>

#include "core/wine_platform.h"

namespace {

constexpr int kStartAttempts = 3;

using CreateProcessFunction = decltype(&::CreateProcessW);

}  // namespace

extern "C" {

extern CreateProcessFunction __real___imp_CreateProcessW;

static BOOL WINAPI StartChildAgainAfterWineStartupFailure(LPCWSTR application, LPWSTR commandLine,
                                                         LPSECURITY_ATTRIBUTES processAttributes,
                                                         LPSECURITY_ATTRIBUTES threadAttributes, BOOL inherit,
                                                         DWORD flags, LPVOID environment, LPCWSTR directory,
                                                         LPSTARTUPINFOW startup, LPPROCESS_INFORMATION started) {
    for (int attempt = 1;; ++attempt) {
        const BOOL created = __real___imp_CreateProcessW(application, commandLine, processAttributes, threadAttributes,
                                                         inherit, flags, environment, directory, startup, started);
        const DWORD error = ::GetLastError();
        if (created || error != ERROR_INTERNAL_ERROR || attempt == kStartAttempts || !kavoru::IsWinePlatform()) {
            ::SetLastError(error);
            return created;
        }
        std::fprintf(stderr,
                     "test harness: CreateProcessW(%ls) failed with Windows error 1359, the child ended during its "
                     "start-up under Wine; starting it again (attempt %d of %d)\n",
                     application != nullptr ? application : commandLine, attempt + 1, kStartAttempts);
        std::fflush(stderr);
    }
}

CreateProcessFunction __wrap___imp_CreateProcessW = StartChildAgainAfterWineStartupFailure;

}  // extern "C"
