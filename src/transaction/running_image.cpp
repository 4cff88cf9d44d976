#include "transaction/running_image.h"

#include <windows.h>
#include <psapi.h>

#include <vector>

#include "core/failure.h"
#include "core/text_conversion.h"
#include "fs/path_rules.h"
#include "win/unique_handle.h"

namespace kavoru {
namespace {

constexpr DWORD kExecutablePathCapacity = 32768;
constexpr DWORD kMappedNameCapacity = 32768;
constexpr DWORD kCopyChunkBytes = 1 << 20;

// The mapped image's file name, which follows the file when it is renamed on Windows.
std::wstring MappedImageName() {
    std::wstring name(kMappedNameCapacity, L'\0');
    const DWORD length = ::K32GetMappedFileNameW(::GetCurrentProcess(), ::GetModuleHandleW(nullptr), name.data(),
                                                 kMappedNameCapacity);
    if (length == 0 || length >= kMappedNameCapacity) RaiseWindowsError("Read the running program's file name");
    name.resize(length);
    return name;
}

bool SameFile(HANDLE left, HANDLE right) {
    BY_HANDLE_FILE_INFORMATION a{};
    BY_HANDLE_FILE_INFORMATION b{};
    return ::GetFileInformationByHandle(left, &a) && ::GetFileInformationByHandle(right, &b) &&
           a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
           a.nFileIndexLow == b.nFileIndexLow;
}

// Opens the file at the running executable's path with `sharing` (never write sharing) and proves
// it is the very file the image was mapped from: somebody may have put another file at the path.
win::UniqueHandle OpenProvenImage(DWORD sharing) {
    const std::wstring path = OwnExecutablePath();
    win::UniqueHandle file(::CreateFileW(OpenableExecutablePath(path).c_str(), GENERIC_READ, sharing, nullptr,
                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) RaiseWindowsError("Open the installer's own file");
    const std::wstring mapped = OpenableMappedImageName(MappedImageName());
    const win::UniqueHandle image(mapped.empty() ? INVALID_HANDLE_VALUE
                                                 : ::CreateFileW(mapped.c_str(), FILE_READ_ATTRIBUTES,
                                                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                                                 nullptr, OPEN_EXISTING, 0, nullptr));
    if (!image || !SameFile(file.get(), image.get())) {
        Fail(("Installer file is not the running program: " + WideToUtf8(path)).c_str());
    }
    return file;
}

// Holds a slim reader/writer lock exclusively for its life.
class ExclusiveLock {
public:
    explicit ExclusiveLock(SRWLOCK& lock) : lock_(lock) { ::AcquireSRWLockExclusive(&lock_); }
    ~ExclusiveLock() { ::ReleaseSRWLockExclusive(&lock_); }
    ExclusiveLock(const ExclusiveLock&) = delete;
    ExclusiveLock& operator=(const ExclusiveLock&) = delete;

private:
    SRWLOCK& lock_;
};

class RunningImage {
public:
    void Hold() {
        const ExclusiveLock guard(lock_);
        if (file_) return;
        // Read sharing only: the file can be neither written, nor renamed, nor deleted while held.
        file_ = OpenProvenImage(FILE_SHARE_READ);
    }

    void Release() {
        const ExclusiveLock guard(lock_);
        file_.reset();
    }

    void CopyTo(const std::wstring& destination, const char* failureContext) {
        Hold();
        const ExclusiveLock guard(lock_);
        win::UniqueHandle target(::CreateFileW(ToExtendedLengthPath(destination).c_str(), GENERIC_WRITE, 0, nullptr,
                                               CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!target) RaiseWindowsError(failureContext);
        std::vector<unsigned char> buffer(kCopyChunkBytes);
        ULONGLONG offset = 0;
        for (;;) {
            // Positioned reads: the handle's own file pointer is never relied on.
            OVERLAPPED at{};
            at.Offset = static_cast<DWORD>(offset);
            at.OffsetHigh = static_cast<DWORD>(offset >> 32);
            DWORD read = 0;
            if (!::ReadFile(file_.get(), buffer.data(), kCopyChunkBytes, &read, &at)) {
                if (::GetLastError() == ERROR_HANDLE_EOF) break;
                RaiseWindowsError(failureContext);
            }
            if (read == 0) break;
            DWORD written = 0;
            if (!::WriteFile(target.get(), buffer.data(), read, &written, nullptr) || written != read) {
                RaiseWindowsError(failureContext);
            }
            offset += read;
        }
        if (!::FlushFileBuffers(target.get())) RaiseWindowsError(failureContext);
    }

private:
    SRWLOCK lock_ = SRWLOCK_INIT;  // std::mutex would bring the POSIX thread library's code
    win::UniqueHandle file_;
};

RunningImage& TheRunningImage() {
    static RunningImage image;
    return image;
}

}  // namespace

std::wstring OwnExecutablePath() {
    std::wstring path(kExecutablePathCapacity, L'\0');
    const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), kExecutablePathCapacity);
    if (length == 0 || length >= kExecutablePathCapacity) RaiseWindowsError("Read executable path");
    path.resize(length);
    // Wine names a program started from a share "UNC\server\share\...", its internal form
    // without the "\\?\"; Windows gives "\\server\share\...", which is what everybody else reads.
    if (path.starts_with(L"UNC\\")) path.replace(0, 3, L"\\");
    return path;
}

std::wstring OpenableExecutablePath(const std::wstring& path) {
    if (path.starts_with(L"\\\\") && !path.starts_with(L"\\\\?\\") && !path.starts_with(L"\\\\.\\")) {
        return L"\\\\?\\UNC\\" + path.substr(2);
    }
    return ToExtendedLengthPath(path);
}

std::wstring OpenableMappedImageName(const std::wstring& mappedName) {
    if (mappedName.starts_with(L"\\??\\")) return L"\\\\?\\" + mappedName.substr(4);
    if (mappedName.starts_with(L"\\Device\\")) return L"\\\\?\\GLOBALROOT" + mappedName;
    return {};
}

void HoldRunningImage() { TheRunningImage().Hold(); }

void ReleaseRunningImage() { TheRunningImage().Release(); }

win::UniqueHandle OpenRunningImage() { return OpenProvenImage(FILE_SHARE_READ | FILE_SHARE_DELETE); }

void CopyRunningImage(const std::wstring& destination, const char* failureContext) {
    TheRunningImage().CopyTo(destination, failureContext);
}

}  // namespace kavoru
