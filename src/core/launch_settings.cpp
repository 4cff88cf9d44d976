#include "core/launch_settings.h"

#include <windows.h>

#include <stdexcept>

#include "core/failure.h"

namespace kavoru {

LaunchSettings& CurrentLaunchSettings() {
    static LaunchSettings settings;
    return settings;
}

uint32_t ParseProcessIdArgument(const std::wstring& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == L' ' || (text[i] >= L'\t' && text[i] <= L'\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
    const size_t firstDigit = i;
    uint64_t value = 0;
    bool overflow = false;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        value = value * 10 + static_cast<uint64_t>(text[i] - L'0');
        if (value > 0xFFFFFFFFull) {
            overflow = true;
            value = 0xFFFFFFFFull + 1;  // keep it bounded while the rest of the digits are read
        }
    }
    if (i == firstDigit) throw std::invalid_argument("invalid stoul argument");
    if (overflow) throw std::out_of_range("stoul argument out of range");
    const auto magnitude = static_cast<uint32_t>(value);
    return negative ? static_cast<uint32_t>(0u - magnitude) : magnitude;
}

void ApplyCommandLine(const std::vector<std::wstring>& arguments, LaunchSettings& settings, EntryOptions& options) {
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::wstring& option = arguments[i];
        auto value = [&]() -> const std::wstring& {
            if (i + 1 >= arguments.size()) Fail("Missing command line value");
            return arguments[++i];
        };
        if (option == L"--verify-only" || option == L"--extract-only") {
            options.verifyOnly = true;
        } else if (option == L"--elevated") {
            settings.elevatedInstance = true;
        } else if (option == L"--uninstall") {
            settings.uninstallMode = true;
        } else if (option == L"--output") {
            options.outputFolder = value();
        } else if (option == L"--directory") {
            settings.installDirectory = value();
        } else if (option == L"--original") {
            settings.originalUninstallerPath = value();
        } else if (option == L"--wait-parent") {
            settings.waitParentProcessId = ParseProcessIdArgument(value());
        } else if (option == L"--quiet") {
            options.quiet = true;
        } else if (option == L"--settings") {
            options.settingsFile = value();
            options.quietOptionGiven = true;
        } else if (option == L"--log") {
            options.logFile = value();
            options.logGiven = true;
        } else if (option == L"--help" || option == L"-h" || option == L"/?") {
            options.help = true;
        } else if (option == L"--version") {
            options.version = true;
        } else if (option == L"--log-handle") {
            options.logHandle = ParseProcessIdArgument(value());
            options.logHandleGiven = true;
        } else if (option == L"--parent-log") {
            options.parentLogHandle = ParseProcessIdArgument(value());
            options.parentLogGiven = true;
        } else if (option == L"--parent-log-taken") {
            options.parentLogTaken = ParseProcessIdArgument(value());
            options.parentLogGiven = true;
        } else if (option == L"--ready-event") {
            options.readyEvent = ParseProcessIdArgument(value());
            options.quietOptionGiven = true;
        } else {
            Fail("Unknown installer argument");
        }
    }
}

void CheckOptionModes(const EntryOptions& options, const LaunchSettings& settings) {
    if (options.verifyOnly && (options.quiet || options.quietOptionGiven || options.logGiven || options.logHandleGiven ||
                               options.parentLogGiven)) {
        Fail("Read-only verification cannot install or uninstall");
    }
    if (!options.quiet && options.quietOptionGiven) Fail("--settings and --ready-event need --quiet");
    // It would write, elevated, where its unelevated first instance told it to.
    if (!options.quiet && settings.elevatedInstance && options.logGiven) Fail("--log is not for the elevated window");
    if (options.parentLogGiven && (options.quiet || !settings.elevatedInstance)) {
        Fail("--parent-log needs the elevated window");
    }
    if (options.logHandleGiven && !settings.elevatedInstance) Fail("--log-handle needs --elevated");
}

std::wstring FileNamePart(const std::wstring& path) {
    const size_t separator = path.find_last_of(L"\\/");
    return separator == std::wstring::npos ? path : path.substr(separator + 1);
}

std::wstring ParentFolder(const std::wstring& path) {
    const size_t separator = path.find_last_of(L"\\/");
    return separator == std::wstring::npos ? std::wstring() : path.substr(0, separator);
}

bool IsUninstallerFileName(const std::wstring& fileName) {
    return ::CompareStringOrdinal(fileName.c_str(), static_cast<int>(fileName.size()), L"Uninstall.exe", -1, TRUE) ==
           CSTR_EQUAL;
}

}  // namespace kavoru
