#include "window-driver/control_tree.h"

#include <cstdio>
#include <stdexcept>

#include "core/text_conversion.h"
#include "window-driver/driver_text.h"
#include "window-driver/window_lookup.h"

namespace kavoru::driver {
namespace {

WindowEntry Describe(HWND window, int index, int parentIndex) {
    WindowEntry entry;
    entry.index = index;
    entry.parentIndex = parentIndex;
    entry.handle = window;
    entry.id = parentIndex < 0 ? 0 : ::GetDlgCtrlID(window);
    entry.className = ReadClassName(window);
    entry.text = ReadWindowText(window);
    entry.style = static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_STYLE));
    entry.exStyle = static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_EXSTYLE));
    entry.visible = ::IsWindowVisible(window) != FALSE;
    entry.enabled = ::IsWindowEnabled(window) != FALSE;
    ::GetWindowRect(window, &entry.screen);
    if (parentIndex < 0) {
        ::GetClientRect(window, &entry.rect);
    } else {
        entry.rect = entry.screen;
        ::MapWindowPoints(HWND_DESKTOP, ::GetParent(window), reinterpret_cast<POINT*>(&entry.rect), 2);
    }
    return entry;
}

void AddChildren(HWND parent, int parentIndex, std::vector<WindowEntry>& tree) {
    // Siblings from the top of the z-order down: a new child goes below its older siblings, so
    // this is creation order, which is also the tab order.
    for (HWND child = ::GetWindow(parent, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
        const int index = static_cast<int>(tree.size());
        tree.push_back(Describe(child, index, parentIndex));
        AddChildren(child, index, tree);
    }
}

bool StartsWith(const std::wstring& text, const wchar_t* prefix, std::wstring& rest) {
    const std::wstring p(prefix);
    if (text.compare(0, p.size(), p) != 0) return false;
    rest = text.substr(p.size());
    return true;
}

}  // namespace

std::vector<WindowEntry> ListWindowTree(HWND top) {
    if (!::IsWindow(top)) throw std::runtime_error("the window is gone");
    std::vector<WindowEntry> tree;
    tree.push_back(Describe(top, 0, -1));
    AddChildren(top, 0, tree);
    return tree;
}

std::string FormatWindowEntry(const WindowEntry& e) {
    char styles[32];
    std::snprintf(styles, sizeof styles, "0x%08lX\t0x%08lX", static_cast<unsigned long>(e.style),
                  static_cast<unsigned long>(e.exStyle));
    return "CONTROL\t" + std::to_string(e.index) + "\t" + std::to_string(e.parentIndex) + "\t" + std::to_string(e.id) +
           "\t" + EscapeField(e.className) + "\t" + styles + "\t" + (e.visible ? "1" : "0") + "\t" +
           (e.enabled ? "1" : "0") + "\t" + FormatRect(e.rect) + "\t" + FormatRect(e.screen) + "\t" +
           EscapeField(e.text);
}

const WindowEntry& ResolveReference(const std::vector<WindowEntry>& tree, const std::wstring& reference) {
    std::wstring rest;
    if (reference == L"main") return tree.front();
    if (StartsWith(reference, L"#", rest)) {
        const long long index = ParseNumber(rest);
        if (index >= 0 && index < static_cast<long long>(tree.size())) return tree[static_cast<size_t>(index)];
    } else if (StartsWith(reference, L"class:", rest)) {
        long long wanted = 0;
        const size_t colon = rest.rfind(L':');
        if (colon != std::wstring::npos) {
            wanted = ParseNumber(rest.substr(colon + 1));
            rest.resize(colon);
        }
        for (const WindowEntry& entry : tree) {
            if (entry.index > 0 && _wcsicmp(entry.className.c_str(), rest.c_str()) == 0 && wanted-- == 0) return entry;
        }
    } else if (StartsWith(reference, L"text:", rest)) {
        for (const WindowEntry& entry : tree) {
            if (entry.index > 0 && entry.text == rest) return entry;
        }
    } else {
        const long long id = ParseNumber(reference);
        for (const WindowEntry& entry : tree) {
            if (entry.index > 0 && entry.id == id) return entry;
        }
    }
    throw std::runtime_error("no control " + WideToUtf8(reference));
}

}  // namespace kavoru::driver
