// The executable's load-configuration record. Its one purpose is the dependent-load flag: Windows
// then resolves the executable's own imports from the system folder only, never from the folder
// the installer was started from. MinGW's linker does not fill the load-configuration entry of the
// PE data directory; the build sets it after linking (tools/pe/set-load-configuration) from the
// address the link map gives for `_load_config_used`.
#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace {

// The 64-bit layout up to the SEH fields; MinGW's headers still call the dependent-load field
// "Reserved1".
struct LoadConfiguration {
    uint32_t size;
    uint32_t timeDateStamp;
    uint16_t majorVersion;
    uint16_t minorVersion;
    uint32_t globalFlagsClear;
    uint32_t globalFlagsSet;
    uint32_t criticalSectionDefaultTimeout;
    uint64_t deCommitFreeBlockThreshold;
    uint64_t deCommitTotalFreeThreshold;
    uint64_t lockPrefixTable;
    uint64_t maximumAllocationSize;
    uint64_t virtualMemoryThreshold;
    uint64_t processAffinityMask;
    uint32_t processHeapFlags;
    uint16_t csdVersion;
    uint16_t dependentLoadFlags;
    uint64_t editList;
    uint64_t securityCookie;  // zero: the C runtime sets up its own cookie
    uint64_t seHandlerTable;
    uint64_t seHandlerCount;
};
static_assert(sizeof(LoadConfiguration) == 0x70);
static_assert(offsetof(LoadConfiguration, dependentLoadFlags) == 0x4E);

}  // namespace

extern "C" __attribute__((used)) const LoadConfiguration _load_config_used = {
    .size = sizeof(LoadConfiguration),
    .dependentLoadFlags = LOAD_LIBRARY_SEARCH_SYSTEM32,
};
