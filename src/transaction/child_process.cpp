#include "transaction/child_process.h"

#include <array>
#include <memory>
#include <utility>

#include "core/failure.h"
#include "core/windows_folder.h"
#include "fs/path_rules.h"
#include "transaction/child_environment.h"
#include "win/unique_handle.h"

namespace kavoru {
namespace {

using win::UniqueHandle;

// Owns an initialised process-thread attribute list and the heap buffer it lives in.
class ProcThreadAttributeList {
public:
    explicit ProcThreadAttributeList(DWORD attributeCount) {
        SIZE_T size = 0;
        // The size query reports failure by design; only the size it leaves matters.
        ::InitializeProcThreadAttributeList(nullptr, attributeCount, 0, &size);
        if (size == 0) RaiseWindowsError("Create child handle allowlist");
        buffer_ = std::make_unique<std::byte[]>(size);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buffer_.get());
        if (!::InitializeProcThreadAttributeList(list, attributeCount, 0, &size)) {
            RaiseWindowsError("Create child handle allowlist");
        }
        list_ = list;
    }
    ProcThreadAttributeList(const ProcThreadAttributeList&) = delete;
    ProcThreadAttributeList& operator=(const ProcThreadAttributeList&) = delete;
    ~ProcThreadAttributeList() { reset(); }

    LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }
    void reset() {
        if (list_ != nullptr) ::DeleteProcThreadAttributeList(std::exchange(list_, nullptr));
        buffer_.reset();
    }

private:
    std::unique_ptr<std::byte[]> buffer_;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

void TerminateChild(HANDLE process) {
    ::TerminateProcess(process, 1);
    ::WaitForSingleObject(process, kTerminatedChildWaitMs);
}

bool IsSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

std::wstring NormalizeSeparators(std::wstring_view path) {
    std::wstring result;
    result.reserve(path.size());
    for (wchar_t c : path) {
        if (!IsSeparator(c)) {
            result.push_back(c);
        } else if (result.empty() || result.back() != L'\\') {
            result.push_back(L'\\');
        }
    }
    return result;
}

[[noreturn]] void FailTimedOut(HANDLE process) {
    TerminateChild(process);
    Fail("配置检查超时，请重试。");
}

void CaptureOutput(HANDLE process, HANDLE outputRead, std::string& response, ULONGLONG start, DWORD timeoutMs) {
    std::array<char, kOutputReadBytes> buffer;
    for (;;) {
        if (::GetTickCount64() - start > timeoutMs) FailTimedOut(process);
        DWORD available = 0;
        if (!::PeekNamedPipe(outputRead, nullptr, 0, nullptr, &available, nullptr)) {
            const DWORD error = ::GetLastError();
            if (error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA) break;
            RaiseWindowsError("Read configuration response pipe");
        }
        if (available == 0) {
            // Polling rather than a blocking read keeps the time-out alive for a silent child.
            if (::WaitForSingleObject(process, kCapturePollIntervalMs) != WAIT_OBJECT_0) continue;
            // The child has ended; a process it started may still hold the pipe open, so take
            // only what is already there instead of waiting for end of data.
            if (!::PeekNamedPipe(outputRead, nullptr, 0, nullptr, &available, nullptr) || available == 0) break;
        }
        DWORD read = 0;
        if (!::ReadFile(outputRead, buffer.data(), kOutputReadBytes, &read, nullptr) || read == 0) break;
        if (response.size() + read > kMaxGatewayResponseBytes) {
            TerminateChild(process);
            Fail("Gateway response exceeds its size limit");
        }
        response.append(buffer.data(), read);
    }
}

void StreamOutput(HANDLE outputRead, const LogSink& sink) {
    std::array<char, kOutputReadBytes> buffer;
    OutputLineSplitter lines(sink);
    for (;;) {
        DWORD read = 0;
        if (!::ReadFile(outputRead, buffer.data(), kOutputReadBytes, &read, nullptr) || read == 0) break;
        lines.Append(std::string_view(buffer.data(), read));
    }
    lines.Finish();
}

}  // namespace

std::wstring QuoteArgument(std::wstring_view text) {
    std::wstring quoted(1, L'"');
    std::size_t backslashes = 0;
    for (wchar_t c : text) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            quoted.append(2 * backslashes + 1, L'\\');
        } else {
            quoted.append(backslashes, L'\\');
        }
        quoted.push_back(c);
        backslashes = 0;
    }
    // Backslashes before the closing quote would otherwise escape it.
    quoted.append(2 * backslashes, L'\\');
    quoted.push_back(L'"');
    return quoted;
}

std::wstring BuildCommandLine(std::wstring_view executable, const std::vector<std::wstring>& arguments) {
    std::wstring commandLine = QuoteArgument(executable);
    for (const std::wstring& argument : arguments) {
        commandLine.push_back(L' ');
        commandLine += QuoteArgument(argument);
    }
    return commandLine;
}

bool IsSamePath(std::wstring_view left, std::wstring_view right) {
    return NormalizeSeparators(left) == NormalizeSeparators(right);
}

std::wstring SystemPowerShellPath(const std::wstring& windowsFolder) {
    return JoinPath(windowsFolder, L"System32/WindowsPowerShell/v1.0/powershell.exe");
}

std::wstring ChooseApplicationName(const std::wstring& executable, const std::wstring& windowsFolder) {
    if (IsSamePath(executable, SystemPowerShellPath(windowsFolder))) return executable;
    return ToExtendedLengthPath(executable);
}

void OutputLineSplitter::Append(std::string_view bytes) {
    pending_.append(bytes);
    std::size_t lineStart = 0;
    for (std::size_t lineFeed; (lineFeed = pending_.find('\n', lineStart)) != std::string::npos;
         lineStart = lineFeed + 1) {
        sink_(pending_.substr(lineStart, lineFeed + 1 - lineStart));
    }
    pending_.erase(0, lineStart);
    // A child that never ends its line must not make the installer hold its output forever.
    if (pending_.size() > kMaxPendingLineBytes) {
        sink_(pending_);
        pending_.clear();
    }
}

void OutputLineSplitter::Finish() {
    if (pending_.empty()) return;
    sink_(pending_);
    pending_.clear();
}

DWORD RunChildProcess(const std::wstring& executable,
                      const std::vector<std::wstring>& arguments,
                      const std::wstring& workingDirectory,
                      const LogSink& sink,
                      std::optional<std::string_view> request,
                      std::string* response,
                      DWORD timeoutMs,
                      const std::wstring& privateFolder) {
    if (request && request->size() > kMaxConfigurationRequestBytes) {
        Fail("Gateway configuration request exceeds its size limit");
    }
    std::wstring commandLine = BuildCommandLine(executable, arguments);

    SECURITY_ATTRIBUTES inheritable{};
    inheritable.nLength = sizeof(inheritable);
    inheritable.bInheritHandle = TRUE;

    UniqueHandle outputRead;
    UniqueHandle outputWrite;
    if (!::CreatePipe(outputRead.receive(), outputWrite.receive(), &inheritable, 0)) {
        RaiseWindowsError("Create output pipe");
    }
    if (!::SetHandleInformation(outputRead.get(), HANDLE_FLAG_INHERIT, 0)) RaiseWindowsError("Protect output pipe");

    UniqueHandle nulInput(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                        OPEN_EXISTING, 0, nullptr));
    if (!nulInput) RaiseWindowsError("Open child input");

    UniqueHandle inputRead;
    UniqueHandle inputWrite;
    if (request) {
        if (!::CreatePipe(inputRead.receive(), inputWrite.receive(), &inheritable, kConfigurationInputPipeBytes)) {
            RaiseWindowsError("Create private configuration input");
        }
        if (!::SetHandleInformation(inputWrite.get(), HANDLE_FLAG_INHERIT, 0)) {
            RaiseWindowsError("Protect private configuration input");
        }
    }
    HANDLE childInput = request ? inputRead.get() : nulInput.get();

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof(startup);
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    startup.StartupInfo.wShowWindow = SW_HIDE;
    startup.StartupInfo.hStdInput = childInput;
    startup.StartupInfo.hStdOutput = outputWrite.get();
    startup.StartupInfo.hStdError = outputWrite.get();

    // Inheritance must be on for the standard handles, so the list is what keeps every other
    // inheritable handle of this process (other threads' pipes included) out of the child.
    HANDLE inheritedHandles[2] = {outputWrite.get(), childInput};
    ProcThreadAttributeList attributes(1);
    if (!::UpdateProcThreadAttribute(attributes.get(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inheritedHandles,
                                     sizeof(inheritedHandles), nullptr, nullptr)) {
        const DWORD error = ::GetLastError();
        attributes.reset();
        RaiseWindowsErrorCode(error, "Set child handle allowlist");
    }
    startup.lpAttributeList = attributes.get();

    const std::wstring applicationName = ChooseApplicationName(executable, WindowsFolder());
    std::wstring environment = ChildEnvironmentBlock(privateFolder);

    PROCESS_INFORMATION started{};
    const BOOL created = ::CreateProcessW(applicationName.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                          CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT,
                                          environment.data(), workingDirectory.c_str(), &startup.StartupInfo, &started);
    const DWORD createError = ::GetLastError();
    attributes.reset();
    if (!created) RaiseWindowsErrorCode(createError, "Start installer helper");
    UniqueHandle process(started.hProcess);
    UniqueHandle thread(started.hThread);

    // Only the child may hold the write end now, so end of data means the child side is gone.
    outputWrite.reset();

    bool delivered = false;
    if (request) {
        inputRead.reset();
        DWORD written = 0;
        const BOOL wrote = ::WriteFile(inputWrite.get(), request->data(), static_cast<DWORD>(request->size()),
                                       &written, nullptr);
        delivered = wrote && written == request->size();
        inputWrite.reset();
    }

    try {
        if (response != nullptr) {
            const ULONGLONG start = ::GetTickCount64();
            CaptureOutput(process.get(), outputRead.get(), *response, start, timeoutMs);
            // A child may close its output and stay alive: the time-out covers the whole run, not
            // only the reading.
            const ULONGLONG elapsed = ::GetTickCount64() - start;
            const DWORD remaining = elapsed >= timeoutMs ? 0 : static_cast<DWORD>(timeoutMs - elapsed);
            const DWORD waited = ::WaitForSingleObject(process.get(), remaining);
            if (waited == WAIT_TIMEOUT) FailTimedOut(process.get());
            if (waited != WAIT_OBJECT_0) RaiseWindowsError("Wait for installer helper");
        } else {
            StreamOutput(outputRead.get(), sink);
        }
    } catch (...) {
        // No failure may leave the child running unobserved: the install worker would release
        // the machine-wide lock while its script still works.
        TerminateChild(process.get());
        throw;
    }

    if (::WaitForSingleObject(process.get(), INFINITE) != WAIT_OBJECT_0) RaiseWindowsError("Wait for installer helper");
    DWORD exitCode = 1;
    if (!::GetExitCodeProcess(process.get(), &exitCode)) RaiseWindowsError("Read installer result");
    // Reported only now: the child has ended, so its output and exit code were not cut short.
    if (request && !delivered) Fail("Private configuration input was not accepted");
    return exitCode;
}

}  // namespace kavoru
