#include "gateway_store.h"

#include <windows.h>
#include <sddl.h>
#include <shlobj.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "core/failure.h"
#include "core/text_conversion.h"
#include "data_folder.h"
#include "win/unique_handle.h"

namespace kavoru::gateway {
namespace {

constexpr const wchar_t* kConfigurationFileName = L"gateway-config.json";

class CoTaskText {
public:
    ~CoTaskText() { ::CoTaskMemFree(text_); }
    PWSTR* receive() { return &text_; }
    PCWSTR get() const { return text_; }

private:
    PWSTR text_ = nullptr;
};

#ifdef KAVORU_GATEWAY_TEST_BUILD
// Only the test build of this program reads this: the known-folder API does not follow the
// ProgramData environment variable, and tests need a data folder of their own.
constexpr const wchar_t* kDataDirectoryOverride = L"KAVORU_GATEWAY_DATA_DIR";

std::optional<std::wstring> TestDataFolder() {
    const DWORD needed = ::GetEnvironmentVariableW(kDataDirectoryOverride, nullptr, 0);
    if (needed <= 1) return std::nullopt;
    std::wstring value(needed, L'\0');
    const DWORD written = ::GetEnvironmentVariableW(kDataDirectoryOverride, value.data(), needed);
    if (written == 0 || written >= needed) return std::nullopt;
    value.resize(written);
    const bool driveAbsolute = value.size() >= 3 && value[1] == L':' && (value[2] == L'\\' || value[2] == L'/');
    if (!driveAbsolute) throw std::runtime_error("KAVORU_GATEWAY_DATA_DIR must be an absolute folder path");
    return value;
}
#endif

// Returns the data folder and the folders above it that this program may create, outermost first.
std::vector<std::wstring> DataFolders() {
#ifdef KAVORU_GATEWAY_TEST_BUILD
    if (const auto overridden = TestDataFolder()) {
        // The folder above it stands for %ProgramData%\Kavoru, so tests meet that folder's rule too.
        const std::size_t separator = overridden->find_last_of(L"\\/");
        if (separator <= 2) return {*overridden};
        return {overridden->substr(0, separator), *overridden};
    }
#endif
    CoTaskText programData;
    const HRESULT result = ::SHGetKnownFolderPath(FOLDERID_ProgramData, KF_FLAG_DEFAULT, nullptr, programData.receive());
    if (FAILED(result)) RaiseWindowsErrorCode(static_cast<DWORD>(result), "Locate the program data folder");
    const std::wstring kavoru = std::wstring(programData.get()) + L"\\Kavoru";
    return {kavoru, kavoru + L"\\Gateway"};
}

void WriteWholeFile(HANDLE file, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
        DWORD written = 0;
        if (!::WriteFile(file, bytes.data() + done, chunk, &written, nullptr)) RaiseWindowsError("Write gateway configuration");
        done += written;
    }
}

}  // namespace

bool IsPlainFile(DWORD attributes) {
    return (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

std::wstring ProgramDirectory() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) RaiseWindowsError("Locate gateway program");
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    return path.substr(0, path.find_last_of(L"\\/"));
}

std::wstring ConfigurationFilePath() { return DataFolders().back() + L"\\" + kConfigurationFileName; }

std::optional<std::string> ReadFileIfPresent(const std::wstring& path, std::size_t limit) {
    // A planted link is opened as itself and refused, never followed to what it names.
    win::UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return std::nullopt;
        RaiseWindowsErrorCode(error, "Open gateway file");
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (!::GetFileInformationByHandle(file.get(), &information)) RaiseWindowsError("Read gateway file");
    // Wine opens what a Unix link names even with the reparse flag; the path still shows the link.
    const DWORD pathAttributes = ::GetFileAttributesW(path.c_str());
    if (pathAttributes != INVALID_FILE_ATTRIBUTES) information.dwFileAttributes |= pathAttributes & FILE_ATTRIBUTE_REPARSE_POINT;
    if (!IsPlainFile(information.dwFileAttributes)) {
        throw std::runtime_error("Gateway file is not a plain file: " + WideToUtf8(path));
    }
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file.get(), &size)) RaiseWindowsError("Read gateway file size");
    if (size.QuadPart < 0 || static_cast<unsigned long long>(size.QuadPart) > limit) {
        throw std::runtime_error("Gateway file exceeds its size limit");
    }
    std::string bytes(static_cast<std::size_t>(size.QuadPart), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD read = 0;
        if (!::ReadFile(file.get(), bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &read, nullptr)) {
            RaiseWindowsError("Read gateway file");
        }
        if (read == 0) break;
        done += read;
    }
    bytes.resize(done);
    return bytes;
}

void WriteConfigurationFile(const std::string& bytes) {
    const std::vector<std::wstring> folders = DataFolders();
    for (std::size_t index = 0; index + 1 < folders.size(); ++index) SecureDataFolderParent(folders[index]);
    const win::UniqueHandle folder = SecureDataFolder(folders.back());
    const std::wstring target = folders.back() + L"\\" + kConfigurationFileName;
    const std::wstring staged = target + L".new";
    // A leftover, or a link planted before the folder was ours, goes as itself; CREATE_NEW then
    // makes sure the file written is a new one of ours.
    if (!::DeleteFileW(staged.c_str()) && ::GetLastError() != ERROR_FILE_NOT_FOUND) {
        RaiseWindowsError("Create gateway configuration");
    }
    {
        win::UniqueHandle file(::CreateFileW(staged.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (!file) RaiseWindowsError("Create gateway configuration");
        WriteWholeFile(file.get(), bytes);
        if (!::FlushFileBuffers(file.get())) RaiseWindowsError("Flush gateway configuration");
    }
    // The rename replaces whatever stands at the target, a link included, without following it.
    if (!::MoveFileExW(staged.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        RaiseWindowsError("Replace gateway configuration");
    }
}

std::string ComputerName() {
    DWORD size = 0;
    ::GetComputerNameExW(ComputerNameDnsHostname, nullptr, &size);
    if (size == 0) return {};
    std::wstring name(size, L'\0');
    if (!::GetComputerNameExW(ComputerNameDnsHostname, name.data(), &size)) return {};
    name.resize(size);
    return WideToUtf8(name);
}

}  // namespace kavoru::gateway
