#include "gateway_apply.h"

#include <thread>

#include "core/text_conversion.h"
#include "fs/path_rules.h"
#include "script_failure.h"
#include "win/unique_handle.h"

namespace standin {

using kavoru::win::UniqueHandle;

GatewayAnswer RunGatewayApply(const std::wstring& program, const std::wstring& workingFolder, const std::string& request) {
    SECURITY_ATTRIBUTES inheritable{};
    inheritable.nLength = sizeof(inheritable);
    inheritable.bInheritHandle = TRUE;
    UniqueHandle inputRead, inputWrite, outputRead, outputWrite;
    if (!::CreatePipe(inputRead.receive(), inputWrite.receive(), &inheritable, 65536) ||
        !::SetHandleInformation(inputWrite.get(), HANDLE_FLAG_INHERIT, 0) ||
        !::CreatePipe(outputRead.receive(), outputWrite.receive(), &inheritable, 0) ||
        !::SetHandleInformation(outputRead.get(), HANDLE_FLAG_INHERIT, 0)) {
        throw std::runtime_error("Pipes for " + kavoru::WideToUtf8(program) + " could not be created");
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inputRead.get();
    startup.hStdOutput = outputWrite.get();
    startup.hStdError = outputWrite.get();
    std::wstring commandLine = L"\"" + program + L"\" --installer-config-apply";
    PROCESS_INFORMATION started{};
    if (!::CreateProcessW(kavoru::ToExtendedLengthPath(program).c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                          CREATE_NO_WINDOW, nullptr, kavoru::ToExtendedLengthPath(workingFolder).c_str(), &startup,
                          &started)) {
        throw std::runtime_error("Exception calling \"Start\": " + kavoru::WideToUtf8(program) +
                                 " could not be started (Windows error " + std::to_string(::GetLastError()) + ")");
    }
    UniqueHandle process(started.hProcess);
    UniqueHandle thread(started.hThread);
    inputRead.reset();
    outputWrite.reset();

    GatewayAnswer answer;
    // The output is drained while the request is written, so a full pipe cannot stall either side.
    std::thread reader([&]() noexcept {
        try {
            char buffer[4096];
            DWORD read = 0;
            while (::ReadFile(outputRead.get(), buffer, sizeof(buffer), &read, nullptr) && read > 0) {
                answer.output.append(buffer, read);
            }
        } catch (...) {
            // Out of memory: what was collected so far stands for the answer.
        }
    });
    DWORD written = 0;
    ::WriteFile(inputWrite.get(), request.data(), static_cast<DWORD>(request.size()), &written, nullptr);
    inputWrite.reset();
    // A program that never ends must not hold the installation, and with it the installer's
    // machine-wide lock, for ever.
    if (::WaitForSingleObject(process.get(), kGatewayApplyTimeoutMs) != WAIT_OBJECT_0) {
        answer.timedOut = true;
        ::TerminateProcess(process.get(), 1);
        ::WaitForSingleObject(process.get(), 5000);
    }
    reader.join();
    ::GetExitCodeProcess(process.get(), &answer.exitCode);
    return answer;
}

}  // namespace standin
