#include "package/executable_identity.h"

#include <windows.h>

#include <vector>

#include "core/failure.h"
#include "fs/path_rules.h"
#include "package/package_format.h"
#include "package/sha256.h"
#include "win/unique_handle.h"

namespace kavoru {

std::string ExecutableIdentity(const std::wstring& path) {
    win::UniqueHandle file(::CreateFileW(ToExtendedLengthPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) RaiseWindowsError("Read executable identity");
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file.get(), &size) || size.QuadPart < 0 ||
        static_cast<uint64_t>(size.QuadPart) > package::kMaxFileSize) {
        Fail("Invalid executable identity length");
    }
    const DWORD length = static_cast<DWORD>(size.QuadPart);
    std::vector<unsigned char> bytes(length);
    DWORD read = 0;
    if (!::ReadFile(file.get(), bytes.data(), length, &read, nullptr) || read != length) {
        RaiseWindowsError("Read executable identity bytes");
    }
    return Sha256Hex(bytes.data(), length);
}

}  // namespace kavoru
