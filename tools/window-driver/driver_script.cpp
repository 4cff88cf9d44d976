#include "window-driver/driver_script.h"

#include <windows.h>

#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>

#include "core/text_conversion.h"
#include "window-driver/clipboard_access.h"
#include "window-driver/control_input.h"
#include "window-driver/control_tree.h"
#include "window-driver/driver_text.h"
#include "window-driver/process_lookup.h"
#include "window-driver/screen_pixel.h"
#include "window-driver/window_lookup.h"

namespace kavoru::driver {
namespace {

constexpr DWORD kDefaultWaitMs = 10000;
constexpr DWORD kFilePollMs = 20;  // how often wait-file looks for its file
constexpr wchar_t kDialogClass[] = L"#32770";
// Message boxes keep their text in a static control with this id.
constexpr int kMessageBoxTextId = 0xFFFF;

struct Command {
    std::wstring name;
    std::vector<std::wstring> arguments;
};

struct Signature {
    size_t required;
    size_t optionalNumbers;  // trailing optional arguments, taken only when they are numbers
};

const std::map<std::wstring, Signature>& Signatures() {
    static const std::map<std::wstring, Signature> signatures = {
        {L"wait-window", {1, 2}}, {L"find-window", {1, 1}}, {L"windows", {1, 0}},  {L"tree", {0, 0}},         {L"text", {1, 0}},
        {L"wait-text", {2, 1}},   {L"rect", {1, 0}},         {L"click", {1, 0}},        {L"post-click", {1, 0}},
        {L"command", {1, 1}},     {L"type", {2, 0}},         {L"select", {2, 0}},       {L"select-text", {2, 0}},
        {L"send", {4, 0}},        {L"post", {4, 0}},         {L"dpi-changed", {6, 0}},  {L"close", {0, 0}},
        {L"wait-gone", {0, 1}},   {L"pixel", {3, 0}},        {L"clipboard-hold", {0, 1}}, {L"clipboard-release", {0, 0}},
        {L"clipboard-text", {0, 0}}, {L"clipboard-set", {1, 0}}, {L"wait-dialog", {0, 1}}, {L"answer", {1, 0}},
        {L"sleep", {1, 0}},       {L"wait-file", {1, 1}},    {L"process", {1, 0}},      {L"focus", {0, 0}},
    };
    return signatures;
}

bool IsNumber(const std::wstring& text) {
    try {
        ParseNumber(text);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::vector<Command> Parse(const std::vector<std::wstring>& arguments) {
    std::vector<Command> commands;
    for (size_t i = 0; i < arguments.size();) {
        const auto found = Signatures().find(arguments[i]);
        if (found == Signatures().end()) throw std::runtime_error("unknown command " + WideToUtf8(arguments[i]));
        Command command{arguments[i++], {}};
        const Signature signature = found->second;
        if (i + signature.required > arguments.size()) {
            throw std::runtime_error(WideToUtf8(command.name) + " needs " + std::to_string(signature.required) + " arguments");
        }
        for (size_t k = 0; k < signature.required; ++k) command.arguments.push_back(arguments[i++]);
        for (size_t k = 0; k < signature.optionalNumbers && i < arguments.size() && IsNumber(arguments[i]); ++k) {
            command.arguments.push_back(arguments[i++]);
        }
        commands.push_back(std::move(command));
    }
    return commands;
}

std::string HandleText(HWND window) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(window)));
    return text;
}

UINT MessageNumber(const std::wstring& name) {
    static const std::map<std::wstring, UINT> names = {
        {L"WM_NULL", WM_NULL},       {L"WM_CLOSE", WM_CLOSE},         {L"WM_SETREDRAW", WM_SETREDRAW},
        {L"WM_TIMER", WM_TIMER},     {L"WM_COMMAND", WM_COMMAND},     {L"WM_MOUSEWHEEL", WM_MOUSEWHEEL},
        {L"WM_VSCROLL", WM_VSCROLL}, {L"WM_KEYDOWN", WM_KEYDOWN},     {L"WM_SETTINGCHANGE", WM_SETTINGCHANGE},
        {L"WM_APP", WM_APP},
    };
    const auto found = names.find(name);
    if (found != names.end()) return found->second;
    if (name.rfind(L"WM_APP+", 0) == 0) return WM_APP + static_cast<UINT>(ParseNumber(name.substr(7)));
    return static_cast<UINT>(ParseNumber(name));
}

class Session {
public:
    explicit Session(const std::function<void(const std::string&)>& emit) : emit_(emit) {}

    void Run(const Command& c) {
        const auto& a = c.arguments;
        const std::wstring& n = c.name;
        if (n == L"wait-window" || n == L"find-window") {
            const bool waits = n == L"wait-window";
            const DWORD wait = waits ? Timeout(a, 1) : 0;
            // Several programs may show the same class: a process id picks one of them.
            const size_t pidAt = waits ? 2 : 1;
            const DWORD processId = a.size() > pidAt ? static_cast<DWORD>(ParseNumber(a[pidAt])) : 0;
            HWND found = WaitForTopLevelWindow(a[0], wait, processId);
            if (found == nullptr) throw std::runtime_error("no window of class " + WideToUtf8(a[0]));
            main_ = current_ = found;
            EmitWindow(found);
        } else if (n == L"windows") {
            for (HWND window : FindTopLevelWindows(a[0])) EmitWindow(window);
        } else if (n == L"process") {
            emit_(FormatProcessEntry(FindProcess(static_cast<DWORD>(ParseNumber(a[0])))));
        } else if (n == L"tree") {
            for (const WindowEntry& entry : ListWindowTree(Current())) emit_(FormatWindowEntry(entry));
        } else if (n == L"focus") {
            // The keyboard focus of the window's thread, as a person's next key press meets it.
            GUITHREADINFO thread{};
            thread.cbSize = sizeof(thread);
            if (!::GetGUIThreadInfo(::GetWindowThreadProcessId(Current(), nullptr), &thread)) {
                throw std::runtime_error("the window's thread has no input state");
            }
            const HWND focus = thread.hwndFocus;
            const bool foreground = ::GetForegroundWindow() == Current();
            emit_("FOCUS\t" + std::to_string(focus != nullptr ? ::GetDlgCtrlID(focus) : 0) + "\t" +
                  EscapeField(focus != nullptr ? ReadWindowText(focus) : std::wstring()) + "\t" +
                  (foreground ? "foreground" : "background"));
        } else if (n == L"text") {
            emit_("TEXT\t" + EscapeField(ReadWindowText(Control(a[0]))));
        } else if (n == L"wait-text") {
            WaitForText(a[0], a[1], Timeout(a, 2));
        } else if (n == L"rect") {
            const WindowEntry entry = Entry(a[0]);
            emit_("RECT\t" + FormatRect(entry.rect) + "\t" + FormatRect(entry.screen));
        } else if (n == L"click") {
            Click(Control(a[0]));
            Ok(n);
        } else if (n == L"post-click") {
            PostClick(Control(a[0]));
            Ok(n);
        } else if (n == L"command") {
            PostCommand(Control(a[0]), a.size() > 1 ? static_cast<WORD>(ParseNumber(a[1])) : BN_CLICKED);
            Ok(n);
        } else if (n == L"type") {
            TypeText(Control(a[0]), a[1]);
            Ok(n);
        } else if (n == L"select") {
            SelectComboIndex(Control(a[0]), static_cast<int>(ParseNumber(a[1])));
            Ok(n);
        } else if (n == L"select-text") {
            SelectComboText(Control(a[0]), a[1]);
            Ok(n);
        } else if (n == L"send") {
            const LRESULT result = SendPlain(Control(a[0]), MessageNumber(a[1]), static_cast<WPARAM>(ParseNumber(a[2])),
                                             static_cast<LPARAM>(ParseNumber(a[3])));
            emit_("RESULT\t" + std::to_string(static_cast<long long>(result)));
        } else if (n == L"post") {
            if (!::PostMessageW(Control(a[0]), MessageNumber(a[1]), static_cast<WPARAM>(ParseNumber(a[2])),
                                static_cast<LPARAM>(ParseNumber(a[3])))) {
                throw std::runtime_error("post failed (error " + std::to_string(::GetLastError()) + ")");
            }
            Ok(n);
        } else if (n == L"dpi-changed") {
            const RECT suggested{static_cast<LONG>(ParseNumber(a[2])), static_cast<LONG>(ParseNumber(a[3])),
                                 static_cast<LONG>(ParseNumber(a[4])), static_cast<LONG>(ParseNumber(a[5]))};
            const LRESULT result = SendDpiChanged(Control(a[0]), static_cast<UINT>(ParseNumber(a[1])), suggested);
            emit_("RESULT\t" + std::to_string(static_cast<long long>(result)));
        } else if (n == L"close") {
            if (!::PostMessageW(Current(), WM_CLOSE, 0, 0)) throw std::runtime_error("the window is gone");
            Ok(n);
        } else if (n == L"wait-gone") {
            if (!WaitForWindowGone(Current(), Timeout(a, 0))) throw std::runtime_error("the window is still there");
            Ok(n);
        } else if (n == L"pixel") {
            const COLORREF colour =
                ReadScreenPixel(Control(a[0]), static_cast<int>(ParseNumber(a[1])), static_cast<int>(ParseNumber(a[2])));
            char text[16];
            std::snprintf(text, sizeof text, "#%02X%02X%02X", GetRValue(colour), GetGValue(colour), GetBValue(colour));
            emit_(std::string("PIXEL\t") + text);
        } else if (n == L"clipboard-hold") {
            hold_ = std::make_unique<ClipboardHold>();
            Ok(n);
            if (!a.empty()) {
                ::Sleep(static_cast<DWORD>(ParseNumber(a[0])));
                hold_.reset();
                Ok(L"clipboard-release");
            }
        } else if (n == L"clipboard-release") {
            hold_.reset();
            Ok(n);
        } else if (n == L"clipboard-text") {
            const std::optional<std::wstring> text = ReadClipboardText();
            emit_(text ? "CLIPBOARD\t" + EscapeField(*text) : std::string("CLIPBOARD-EMPTY"));
        } else if (n == L"clipboard-set") {
            WriteClipboardText(a[0]);
            Ok(n);
        } else if (n == L"wait-dialog") {
            WaitForDialog(Timeout(a, 0));
        } else if (n == L"answer") {
            Answer(static_cast<int>(ParseNumber(a[0])));
        } else if (n == L"sleep") {
            ::Sleep(static_cast<DWORD>(ParseNumber(a[0])));
            Ok(n);
        } else if (n == L"wait-file") {
            // What a test creates once it has seen what it needed while this run held a state.
            const ULONGLONG deadline = ::GetTickCount64() + Timeout(a, 1);
            while (::GetFileAttributesW(a[0].c_str()) == INVALID_FILE_ATTRIBUTES) {
                if (::GetTickCount64() >= deadline) throw std::runtime_error("the file did not appear");
                ::Sleep(kFilePollMs);
            }
            Ok(n);
        }
    }

private:
    static DWORD Timeout(const std::vector<std::wstring>& a, size_t position) {
        return a.size() > position ? static_cast<DWORD>(ParseNumber(a[position])) : kDefaultWaitMs;
    }

    void Ok(const std::wstring& name) { emit_("OK\t" + WideToUtf8(name)); }

    void EmitWindow(HWND window) {
        emit_("WINDOW\t" + HandleText(window) + "\t" + std::to_string(WindowProcessId(window)) + "\t" +
              EscapeField(ReadClassName(window)) + "\t" + EscapeField(ReadWindowText(window)));
    }

    HWND Current() const {
        if (current_ == nullptr) throw std::runtime_error("no window selected: use wait-window first");
        return current_;
    }

    WindowEntry Entry(const std::wstring& reference) const {
        const std::vector<WindowEntry> tree = ListWindowTree(Current());
        return ResolveReference(tree, reference);
    }

    HWND Control(const std::wstring& reference) const { return Entry(reference).handle; }

    void WaitForText(const std::wstring& reference, const std::wstring& wanted, DWORD timeoutMs) {
        const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
        std::wstring text;
        for (;;) {
            // A control that its program moves to another parent (SetParent) is missing from one
            // enumeration of the tree for a moment: keep waiting for it like for its text.
            try {
                text = ReadWindowText(Control(reference));
                if (text == wanted) break;
            } catch (const std::runtime_error&) {
                if (::GetTickCount64() >= deadline) throw;
            }
            if (::GetTickCount64() >= deadline) throw std::runtime_error("text stayed " + EscapeField(text));
            ::Sleep(50);
        }
        emit_("TEXT\t" + EscapeField(text));
    }

    void WaitForDialog(DWORD timeoutMs) {
        const DWORD owner = main_ != nullptr ? WindowProcessId(main_) : 0;
        HWND dialog = WaitForTopLevelWindow(kDialogClass, timeoutMs, owner);
        if (dialog == nullptr) throw std::runtime_error("no message box appeared");
        current_ = dialog;
        std::wstring text;
        if (HWND label = ::GetDlgItem(dialog, kMessageBoxTextId)) {
            text = ReadWindowText(label);
        } else {
            for (const WindowEntry& entry : ListWindowTree(dialog)) {
                if (entry.index > 0 && _wcsicmp(entry.className.c_str(), L"Static") == 0 && !entry.text.empty()) {
                    text += (text.empty() ? L"" : L"\n") + entry.text;
                }
            }
        }
        emit_("DIALOG\t" + HandleText(dialog) + "\t" + EscapeField(ReadWindowText(dialog)) + "\t" + EscapeField(text));
    }

    void Answer(int buttonId) {
        HWND dialog = Current();
        if (ReadClassName(dialog) != kDialogClass) throw std::runtime_error("no message box selected: use wait-dialog first");
        HWND button = ::GetDlgItem(dialog, buttonId);
        if (button == nullptr) throw std::runtime_error("the message box has no button " + std::to_string(buttonId));
        if (!::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(buttonId, BN_CLICKED), reinterpret_cast<LPARAM>(button))) {
            throw std::runtime_error("post failed");
        }
        if (!WaitForWindowGone(dialog, kDefaultWaitMs)) throw std::runtime_error("the message box stayed open");
        current_ = main_;
        Ok(L"answer");
    }

    const std::function<void(const std::string&)>& emit_;
    HWND main_ = nullptr;
    HWND current_ = nullptr;
    std::unique_ptr<ClipboardHold> hold_;
};

}  // namespace

int RunDriverScript(const std::vector<std::wstring>& arguments, const std::function<void(const std::string&)>& emit) {
    std::vector<Command> commands;
    try {
        commands = Parse(arguments);
    } catch (const std::exception& failure) {
        emit(std::string("ERROR\tscript\t") + failure.what());
        return 2;
    }
    Session session(emit);
    for (const Command& command : commands) {
        try {
            session.Run(command);
        } catch (const std::exception& failure) {
            emit("ERROR\t" + WideToUtf8(command.name) + "\t" + failure.what());
            return 1;
        }
    }
    return 0;
}

}  // namespace kavoru::driver
