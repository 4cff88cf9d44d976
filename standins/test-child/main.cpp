// A child program for the child-process runner's tests. Each argument is one step, carried out
// in order:
//   echo-stdin            copy standard input to standard output until end of input
//   write:N               write N bytes "x" without any line feed
//   text:T                write T; "\n", "\r" and "\\" in T stand for LF, CR and a backslash
//   sleep:MS              sleep MS milliseconds
//   exit:CODE             end at once with CODE (without this step the exit code is 0)
//   grandchild:MS         start a copy of this program that holds standard output open for MS
//                         milliseconds and then writes "grandchild done\n"; do not wait for it
//   probe-handle:VALUE    write "handle VALUE usable\n" if VALUE (decimal) is a handle to a
//                         signalled object in this process, else "handle VALUE unusable\n"
//   close-output          close standard output and standard error (the runner then sees end of
//                         data although this process goes on)
//   hold-mutex:SDDL|NAME  create the mutex NAME with the security descriptor SDDL (an owner and a
//                         list of the test's choosing, as another account would leave them) and
//                         keep it until the process ends
//   hold-name:NAME        create the named event NAME and keep it until the process ends, so a
//                         test can tell whether this process is still alive
//   exit-code-to:PATH     run the remaining arguments as a program and its arguments, with this
//                         program's standard handles, and write its whole exit code in decimal
//                         to the file PATH (a Unix shell sees only the low byte of a Windows
//                         program's code); ends with that code. A start that fails is one line
//                         on standard error and exit 94
//   hidden-exit-code-to:PATH
//                         the same, the program started with CREATE_NO_WINDOW as the installer
//                         starts its children: a console program gets a console of its own
//                         without a window, which PowerShell's console host needs
//   env:NAME              write "NAME=value\n" with the variable's value, or "NAME unset\n"
//   wait-file:PATH        wait until the file PATH exists: the test releases this process once it
//                         has seen what it needed (after ten minutes: exit 97, a hung test)
//   --installer-config-apply
//                         play the gateway program's apply mode: read standard input and answer
//                         {"version":1,"ok":true}; when KAVORU_TEST_CHILD_APPLY_EXIT holds a
//                         code other than 0, refuse with that exit code and the error text
//                         "configuration received: N bytes"
//   --installer-config-read, --installer-config-validate
//                         play the gateway program's exchanges: carry out the steps listed, one
//                         per line, in KAVORU_TEST_CHILD_READ_STEPS or KAVORU_TEST_CHILD_VALIDATE_STEPS
//                         (validate reads standard input first, and writes it to the file
//                         KAVORU_TEST_CHILD_RECORD_INPUT names, so a test sees what was judged);
//                         unset: exit 98
// Before any step, when KAVORU_TEST_CHILD_MARKER names a file, the program writes its current
// directory into that file: a test learns that it ran (also under another name, planted where a
// system program is expected) and in which folder.
#include <windows.h>
#include <sddl.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cwchar>
#include <string>
#include <string_view>
#include <vector>

namespace {

void WriteOut(std::string_view bytes) {
    HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
    while (!bytes.empty()) {
        DWORD written = 0;
        if (!::WriteFile(output, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) || written == 0) {
            ::ExitProcess(90);
        }
        bytes.remove_prefix(written);
    }
}

std::string ReadAllInput() {
    std::string input;
    char buffer[4096];
    DWORD read = 0;
    while (::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof(buffer), &read, nullptr) && read > 0) {
        input.append(buffer, read);
    }
    return input;
}

std::string Narrow(std::wstring_view text) {
    std::string result;
    const int needed = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                             nullptr, nullptr);
    result.resize(needed > 0 ? needed : 0);
    if (needed > 0) {
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), needed, nullptr,
                              nullptr);
    }
    return result;
}

std::string Unescape(std::string_view text) {
    std::string result;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            const char next = text[++i];
            result.push_back(next == 'n' ? '\n' : next == 'r' ? '\r' : next);
        } else {
            result.push_back(text[i]);
        }
    }
    return result;
}

unsigned long long Number(std::wstring_view text) { return std::wcstoull(std::wstring(text).c_str(), nullptr, 10); }

void StartGrandchild(unsigned long long holdMs) {
    wchar_t self[MAX_PATH];
    if (::GetModuleFileNameW(nullptr, self, MAX_PATH) == 0) ::ExitProcess(91);
    // Inherited handles stay inheritable, but duplicating makes that explicit for the output
    // handle the grandchild must keep open.
    HANDLE output = nullptr;
    if (!::DuplicateHandle(::GetCurrentProcess(), ::GetStdHandle(STD_OUTPUT_HANDLE), ::GetCurrentProcess(), &output, 0,
                           TRUE, DUPLICATE_SAME_ACCESS)) {
        ::ExitProcess(92);
    }
    std::wstring commandLine = L"\"" + std::wstring(self) + L"\" sleep:" + std::to_wstring(holdMs) +
                               L" \"text:grandchild done\\n\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = output;
    startup.hStdError = output;
    PROCESS_INFORMATION started{};
    if (!::CreateProcessW(self, commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                          &startup, &started)) {
        ::ExitProcess(93);
    }
    ::CloseHandle(started.hThread);
    ::CloseHandle(started.hProcess);
    ::CloseHandle(output);
}

// Quoted the way the C runtime splits a command line: backslashes are literal except before a quote.
std::wstring QuoteArgument(const std::wstring& argument) {
    std::wstring quoted = L"\"";
    size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted.push_back(c);
    }
    quoted.append(backslashes * 2, L'\\');
    return quoted + L"\"";
}

HANDLE InheritableStandardHandle(DWORD which) {
    HANDLE copy = nullptr;
    const HANDLE original = ::GetStdHandle(which);
    if (original == nullptr || original == INVALID_HANDLE_VALUE) return nullptr;
    ::DuplicateHandle(::GetCurrentProcess(), original, ::GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS);
    return copy;
}

int RunForExitCode(std::wstring_view file, const std::vector<std::wstring>& program, DWORD creationFlags) {
    std::wstring commandLine;
    for (const std::wstring& argument : program) commandLine += (commandLine.empty() ? L"" : L" ") + QuoteArgument(argument);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = InheritableStandardHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = InheritableStandardHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = InheritableStandardHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION started{};
    if (program.empty()) ::ExitProcess(94);
    if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, creationFlags, nullptr, nullptr, &startup,
                          &started)) {
        std::fprintf(stderr, "test-child: could not start %ls (Windows error %lu)\n", commandLine.c_str(),
                     ::GetLastError());
        ::ExitProcess(94);
    }
    for (HANDLE handle : {startup.hStdInput, startup.hStdOutput, startup.hStdError}) {
        if (handle != nullptr) ::CloseHandle(handle);
    }
    ::WaitForSingleObject(started.hProcess, INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(started.hProcess, &code);
    const std::string text = std::to_string(code) + "\n";
    HANDLE out = ::CreateFileW(std::wstring(file).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    if (out == INVALID_HANDLE_VALUE || !::WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr)) {
        ::ExitProcess(95);
    }
    ::CloseHandle(out);
    return static_cast<int>(code);
}

void ProbeHandle(std::wstring_view value) {
    const auto handle = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(Number(value)));
    const bool usable = ::WaitForSingleObject(handle, 0) == WAIT_OBJECT_0;
    WriteOut("handle " + Narrow(value) + (usable ? " usable\n" : " unusable\n"));
}

std::wstring ReadVariable(const wchar_t* name) {
    const DWORD needed = ::GetEnvironmentVariableW(name, nullptr, 0);
    if (needed == 0) return {};
    std::wstring value(needed, L'\0');
    value.resize(::GetEnvironmentVariableW(name, value.data(), needed));
    return value;
}

void RecordInput(const std::string& input) {
    const std::wstring path = ReadVariable(L"KAVORU_TEST_CHILD_RECORD_INPUT");
    if (path.empty()) return;
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) ::ExitProcess(95);
    DWORD written = 0;
    const bool whole = ::WriteFile(file, input.data(), static_cast<DWORD>(input.size()), &written, nullptr) &&
                       written == input.size();
    ::CloseHandle(file);
    if (!whole) ::ExitProcess(96);
}

std::vector<std::wstring> StepsFromVariable(const wchar_t* name) {
    std::vector<std::wstring> steps;
    const std::wstring value = ReadVariable(name);
    for (size_t start = 0; start < value.size();) {
        const size_t end = std::min(value.find(L'\n', start), value.size());
        if (end > start) steps.push_back(value.substr(start, end - start));
        start = end + 1;
    }
    return steps;
}

int RunSteps(const std::vector<std::wstring>& steps) {
    for (size_t i = 0; i < steps.size(); ++i) {
        const std::wstring_view step = steps[i];
        const size_t colon = step.find(L':');
        const std::wstring_view name = step.substr(0, colon);
        const std::wstring_view value = colon == std::wstring_view::npos ? L"" : step.substr(colon + 1);
        if (name == L"echo-stdin") {
            WriteOut(ReadAllInput());
        } else if (name == L"exit-code-to" || name == L"hidden-exit-code-to") {
            return RunForExitCode(value, std::vector<std::wstring>(steps.begin() + static_cast<std::ptrdiff_t>(i) + 1, steps.end()),
                                  name == L"exit-code-to" ? 0 : CREATE_NO_WINDOW);
        } else if (name == L"write") {
            const std::string block(65536, 'x');
            for (unsigned long long left = Number(value); left > 0;) {
                const size_t piece = left < block.size() ? static_cast<size_t>(left) : block.size();
                WriteOut(std::string_view(block.data(), piece));
                left -= piece;
            }
        } else if (name == L"text") {
            WriteOut(Unescape(Narrow(value)));
        } else if (name == L"sleep") {
            ::Sleep(static_cast<DWORD>(Number(value)));
        } else if (name == L"exit") {
            return static_cast<int>(Number(value));
        } else if (name == L"grandchild") {
            StartGrandchild(Number(value));
        } else if (name == L"probe-handle") {
            ProbeHandle(value);
        } else if (name == L"close-output") {
            const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
            const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
            ::CloseHandle(output);
            if (error != output) ::CloseHandle(error);
            ::SetStdHandle(STD_OUTPUT_HANDLE, nullptr);
            ::SetStdHandle(STD_ERROR_HANDLE, nullptr);
        } else if (name == L"hold-mutex") {
            const std::wstring text(value);
            const size_t bar = text.find(L'|');
            PSECURITY_DESCRIPTOR descriptor = nullptr;
            if (bar == std::wstring::npos ||
                !::ConvertStringSecurityDescriptorToSecurityDescriptorW(text.substr(0, bar).c_str(), SDDL_REVISION_1,
                                                                       &descriptor, nullptr)) {
                return 95;
            }
            SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor, FALSE};
            // Deliberately never closed, like hold-name.
            if (::CreateMutexW(&attributes, FALSE, text.substr(bar + 1).c_str()) == nullptr) return 96;
        } else if (name == L"wait-file") {
            constexpr DWORD kReleaseLimitMs = 600000;
            const ULONGLONG deadline = ::GetTickCount64() + kReleaseLimitMs;
            while (::GetFileAttributesW(std::wstring(value).c_str()) == INVALID_FILE_ATTRIBUTES) {
                if (::GetTickCount64() >= deadline) return 97;
                ::Sleep(20);
            }
        } else if (name == L"env") {
            const std::wstring variable(value);
            std::string line = Narrow(variable);
            if (::GetEnvironmentVariableW(variable.c_str(), nullptr, 0) > 0) {
                line += '=';
                line += Narrow(ReadVariable(variable.c_str()));
                line += '\n';
            } else {
                line += " unset\n";
            }
            WriteOut(line);
        } else if (name == L"hold-name") {
            // Deliberately never closed: the event lives exactly as long as this process.
            if (::CreateEventW(nullptr, TRUE, FALSE, std::wstring(value).c_str()) == nullptr) return 94;
        } else if (name == L"--installer-config-apply") {
            const size_t received = ReadAllInput().size();
            wchar_t code[16] = {};
            const int refusal = ::GetEnvironmentVariableW(L"KAVORU_TEST_CHILD_APPLY_EXIT", code, 16) > 0
                                    ? static_cast<int>(Number(code))
                                    : 0;
            if (refusal == 0) {
                WriteOut("{\"version\":1,\"ok\":true}\n");
            } else {
                WriteOut("{\"version\":1,\"ok\":false,\"error\":\"configuration received: " + std::to_string(received) +
                         " bytes\"}\n");
            }
            return refusal;
        } else if (name == L"--installer-config-read" || name == L"--installer-config-validate") {
            const bool validate = name == L"--installer-config-validate";
            if (validate) RecordInput(ReadAllInput());
            const std::vector<std::wstring> exchange =
                StepsFromVariable(validate ? L"KAVORU_TEST_CHILD_VALIDATE_STEPS" : L"KAVORU_TEST_CHILD_READ_STEPS");
            return exchange.empty() ? 98 : RunSteps(exchange);
        } else {
            std::fwprintf(stderr, L"test-child: unknown step %ls\n", steps[i].c_str());
            return 99;
        }
    }
    return 0;
}

void LeaveMarker() {
    const std::wstring marker = ReadVariable(L"KAVORU_TEST_CHILD_MARKER");
    if (marker.empty()) return;
    wchar_t directory[MAX_PATH + 1] = {};
    const DWORD length = ::GetCurrentDirectoryW(MAX_PATH + 1, directory);
    const std::string text = Narrow(std::wstring_view(directory, length <= MAX_PATH ? length : 0));
    HANDLE file = ::CreateFileW(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) ::ExitProcess(95);
    DWORD written = 0;
    ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    ::CloseHandle(file);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    LeaveMarker();
    return RunSteps(std::vector<std::wstring>(argv + 1, argv + argc));
}
