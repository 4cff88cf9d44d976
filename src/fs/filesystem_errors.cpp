#include "fs/filesystem_errors.h"

#include <stdexcept>

#include "core/decimal_text.h"
#include "core/text_conversion.h"
#include "win/unique_handle.h"

namespace kavoru {

namespace {

std::wstring LookUpSystemMessage(DWORD code, LANGID language) {
    win::UniqueLocal<wchar_t*> buffer;
    const DWORD length =
        ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, code, language, reinterpret_cast<wchar_t*>(buffer.receive()), 0, nullptr);
    return length != 0 && buffer ? std::wstring(buffer.get(), length) : std::wstring();
}

}  // namespace

std::string SystemErrorMessage(DWORD code) { return SystemErrorMessage(code, LookUpSystemMessage); }

std::string SystemErrorMessage(DWORD code, SystemMessageLookUp lookUp) {
    // Diagnostics are English; language 0 lets the system pick from the thread's, the user's and
    // its own default language.
    for (const LANGID language : {MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL)}) {
        std::wstring text = lookUp(code, language);
        while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
        if (!text.empty()) return WideToUtf8(text);
    }
    return "Windows error " + DecimalText(code);
}

void ThrowFilesystemError(const char* operation, DWORD code, const std::wstring& path) {
    throw std::runtime_error(std::string(operation) + ": " + SystemErrorMessage(code) + ": \"" + WideToUtf8(path) + "\"");
}

void CreateDirectories(const std::wstring& extendedDirectory) {
    // Walk up to the deepest folder that exists, then create downwards. The prefix "\\?\X:\"
    // itself is never created.
    std::wstring path = extendedDirectory;
    while (!path.empty() && path.back() == L'\\') path.pop_back();
    const size_t rootLength = path.starts_with(L"\\\\?\\") ? 7 : 3;
    size_t existingEnd = path.size();
    for (;;) {
        const DWORD attributes = ::GetFileAttributesW(path.substr(0, existingEnd).c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES) {
            if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
                ThrowFilesystemError("create_directories", ERROR_ALREADY_EXISTS, extendedDirectory);
            }
            break;
        }
        const size_t separator = path.rfind(L'\\', existingEnd - 1);
        if (separator == std::wstring::npos || separator + 1 < rootLength) break;
        existingEnd = separator;
        // Directly below the drive root: creating starts with this folder.
        if (separator + 1 == rootLength) break;
    }
    while (existingEnd < path.size()) {
        size_t next = path.find(L'\\', existingEnd + 1);
        if (next == std::wstring::npos) next = path.size();
        if (!::CreateDirectoryW(path.substr(0, next).c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
            ThrowFilesystemError("create_directories", ::GetLastError(), extendedDirectory);
        }
        existingEnd = next;
    }
}

}  // namespace kavoru
