/*
 * Checks the environment given to a child process at three levels. The first test passes made-up
 * entries through the filter alone, the second fixes the layout of the block built from a list,
 * and the third plants values in this process and starts a real child that prints what it sees.
 * The last one shows that RunChildProcess really applies the filtering the first one describes.
 */
#include "transaction/child_environment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/environment.h"
#include "core/text_conversion.h"
#include "core/windows_folder.h"
#include "transaction/child_process.h"
#include "transaction/transaction_test_support.h"

namespace kavoru {
namespace {

using test::CollectingSink;
using test::ScopedEnvironment;
using test::TestChildPath;

TEST(ChildEnvironment, LeavesOutWhatLoadsCodeAndSetsTheSystemFoldersKeepingTheRest) {
    // The names come in mixed case because Windows ignores case in them. CORPORATE_PROXY and
    // DOTNETX are near misses: a filter that matched on a bare COR or DOTNET would drop them and
    // fail the test.
    const std::vector<std::wstring> current = {
        L"=C:=C:\\users\\me",
        L"TEMP=C:\\users\\me\\Temp",
        L"cor_enable_profiling=1",
        L"COR_PROFILER={01234567-89AB-CDEF-0123-456789ABCDEF}",
        L"COR_PROFILER_PATH=C:\\users\\me\\profiler.dll",
        L"COR_PROFILER_PATH_64=C:\\users\\me\\profiler.dll",
        L"COMPlus_ETWEnabled=0",
        L"CORECLR_PROFILER_PATH=C:\\users\\me\\profiler.dll",
        L"DOTNET_STARTUP_HOOKS=C:\\users\\me\\hook.dll",
        L"APPDOMAIN_MANAGER_ASM=Planted, Version=1.0.0.0",
        L"APPDOMAIN_MANAGER_TYPE=Planted.Manager",
        L"PATH=C:\\users\\me\\bin;C:\\windows\\system32",
        L"psmodulepath=C:\\users\\me\\Modules",
        L"PSModuleAnalysisCachePath=C:\\users\\me\\seeded-cache",
        L"SystemRoot=C:\\users\\me\\windows",
        L"WINDIR=C:\\users\\me\\windows",
        L"KAVORU_PS_EXIT_CODE=4",
        L"CORPORATE_PROXY=keeps its name",
        L"DOTNETX=not a prefix of the runtime's",
    };
    const std::wstring staging = L"C:\\users\\me\\Temp\\KavoruSetup-{1}";
    // Order counts in this comparison, and the expected list is sorted by name without regard to
    // case: Path stands before PSModulePath, though by character code "PS" would come before "Pa".
    // The replaced variables also appear in one fixed spelling, so the input's psmodulepath comes
    // out as PSModulePath.
    EXPECT_EQ(ChildEnvironmentEntries(current, L"C:\\Windows", staging),
              (std::vector<std::wstring>{
                  L"=C:=C:\\users\\me",
                  L"CORPORATE_PROXY=keeps its name",
                  L"DOTNETX=not a prefix of the runtime's",
                  L"KAVORU_PS_EXIT_CODE=4",
                  L"Path=C:\\Windows\\System32;C:\\Windows;C:\\Windows\\System32\\Wbem;"
                  L"C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\",
                  L"PSModuleAnalysisCachePath=" + staging + L"\\PowerShellModuleAnalysisCache",
                  L"PSModulePath=C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\Modules",
                  L"SystemRoot=C:\\Windows",
                  L"TEMP=C:\\users\\me\\Temp",
                  L"windir=C:\\Windows",
              }));
    // Without a private folder to name, the account's cache still does not pass.
    const std::vector<std::wstring> unnamed = ChildEnvironmentEntries(current, L"C:\\Windows", L"");
    // Searching backwards from position 0 can match only at the start, so this counts entries with
    // that name. The variable must be gone altogether; an empty value would still be counted.
    EXPECT_EQ(std::count_if(unnamed.begin(), unnamed.end(),
                            [](const std::wstring& entry) { return entry.rfind(L"PSModuleAnalysisCachePath=", 0) == 0; }),
              0);
}

TEST(ChildEnvironment, IsOneBlockOfZeroEndedEntriesWithAClosingZero) {
    // The length is given because the text contains zeros, at which a plain construction would
    // stop. It is four characters for each entry with its zero, plus the closing one: 4 + 4 + 1 =
    // 9.
    EXPECT_EQ(EnvironmentBlock({L"A=1", L"B=2"}), std::wstring(L"A=1\0B=2\0\0", 9));
    // With no entries the block still has two zeros, not just the closing one.
    EXPECT_EQ(EnvironmentBlock({}), std::wstring(L"\0\0", 2));
}

TEST(ChildEnvironment, TheStartedProgramSeesTheSystemsValuesNotThePlantedOnes) {
    // These are named objects so that they last until the end of the test; a temporary would be
    // gone before the child starts.
    const ScopedEnvironment profiling{L"COR_ENABLE_PROFILING", L"1"};
    const ScopedEnvironment profiler{L"COR_PROFILER_PATH", L"C:\\users\\Public\\profiler.dll"};
    const ScopedEnvironment path{L"PATH", L"C:\\users\\Public\\bin"};
    const ScopedEnvironment modules{L"PSModulePath", L"C:\\users\\Public\\Modules"};
    const ScopedEnvironment cache{L"PSModuleAnalysisCachePath", L"C:\\users\\Public\\seeded-cache"};
    const ScopedEnvironment root{L"SystemRoot", L"C:\\users\\Public\\windows"};
    // A harmless variable, there to show that the child still receives the rest of this process's
    // environment.
    const ScopedEnvironment kept{L"KAVORU_TEST_KEPT", L"kept"};
    CollectingSink collected;
    // Asserted, because the printed lines mean nothing if the child did not finish with code 0.
    // The last argument is the private folder that the expected module cache path is built on.
    ASSERT_EQ(RunChildProcess(TestChildPath(),
                              {L"env:COR_ENABLE_PROFILING", L"env:COR_PROFILER_PATH", L"env:PATH", L"env:PSModulePath",
                               L"env:PSModuleAnalysisCachePath", L"env:SystemRoot", L"env:KAVORU_TEST_KEPT"},
                              WindowsFolder(), collected.sink(), std::nullopt, nullptr, kChildTimeoutMs,
                              L"C:\\staging"),
              0u);
    const std::string windows = WideToUtf8(WindowsFolder());
    // The child prints one line for each env: argument, in the order given, and says "unset" for a
    // missing variable, which keeps it distinct from an empty one.
    EXPECT_EQ(collected.lines,
              (std::vector<std::string>{
                  "COR_ENABLE_PROFILING unset\n",
                  "COR_PROFILER_PATH unset\n",
                  "PATH=" + windows + "\\System32;" + windows + ";" + windows + "\\System32\\Wbem;" + windows +
                      "\\System32\\WindowsPowerShell\\v1.0\\\n",
                  "PSModulePath=" + windows + "\\System32\\WindowsPowerShell\\v1.0\\Modules\n",
                  "PSModuleAnalysisCachePath=C:\\staging\\PowerShellModuleAnalysisCache\n",
                  "SystemRoot=" + windows + "\n",
                  "KAVORU_TEST_KEPT=kept\n",
              }));
}

}  // namespace
}  // namespace kavoru
