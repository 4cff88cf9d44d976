#include "standard_streams.h"

#include <windows.h>

#include "config/secret_wipe.h"
#include "core/failure.h"
#include "win/unique_handle.h"

namespace kavoru::gateway {

std::optional<std::string> ReadStandardInput(std::size_t limit) {
    // One byte beyond the limit tells an over-long request from one of exactly the limit.
    std::string buffer(limit + 1, '\0');
    HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    std::size_t filled = 0;
    if (win::UniqueHandle::IsValid(input)) {
        while (filled < buffer.size()) {
            DWORD read = 0;
            if (!::ReadFile(input, buffer.data() + filled, static_cast<DWORD>(buffer.size() - filled), &read, nullptr)) {
                const DWORD error = ::GetLastError();
                if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) break;
                WipeString(buffer);
                RaiseWindowsErrorCode(error, "Read configuration request");
            }
            if (read == 0) break;
            filled += read;
        }
    }
    if (filled > limit) {
        WipeString(buffer);
        return std::nullopt;
    }
    buffer.resize(filled);
    return buffer;
}

void WriteStandardOutput(const std::string& text) {
    HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
    if (!win::UniqueHandle::IsValid(output)) return;
    std::size_t done = 0;
    while (done < text.size()) {
        DWORD written = 0;
        if (!::WriteFile(output, text.data() + done, static_cast<DWORD>(text.size() - done), &written, nullptr)) return;
        if (written == 0) return;
        done += written;
    }
}

}  // namespace kavoru::gateway
