#pragma once
// The window tree of a top-level window as a list: the window itself first (index 0), then every
// descendant in creation order, depth first.
#include <windows.h>

#include <string>
#include <vector>

namespace kavoru::driver {

struct WindowEntry {
    int index = 0;
    int parentIndex = -1;  // -1 for the top-level window
    HWND handle = nullptr;
    int id = 0;            // GetDlgCtrlID; 0 for the top-level window
    std::wstring className;
    std::wstring text;
    DWORD style = 0;
    DWORD exStyle = 0;
    bool visible = false;  // IsWindowVisible: the window and all its ancestors are visible
    bool enabled = false;
    RECT rect = {};        // in the parent's client coordinates; for the top-level window, its client area
    RECT screen = {};      // the whole window on the screen
};

std::vector<WindowEntry> ListWindowTree(HWND top);

// CONTROL<TAB>index<TAB>parent<TAB>id<TAB>class<TAB>style<TAB>exstyle<TAB>visible<TAB>enabled
//        <TAB>rect<TAB>screen<TAB>text
std::string FormatWindowEntry(const WindowEntry& entry);

// A control of the tree named by a reference:
//   main          the top-level window itself
//   N             the first window with control id N (decimal or 0x hexadecimal)
//   #N            the entry with index N
//   class:NAME    the first window of that class; class:NAME:K the K-th (from 0)
//   text:TEXT     the first window whose text is TEXT
// Throws when nothing matches.
const WindowEntry& ResolveReference(const std::vector<WindowEntry>& tree, const std::wstring& reference);

}  // namespace kavoru::driver
