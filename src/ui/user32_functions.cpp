#include "ui/user32_functions.h"

namespace kavoru {
namespace {

template <typename Function>
void Look(HMODULE module, const char* name, Function& target) {
    target = reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

OptionalUser32 LookUp() {
    OptionalUser32 functions;
    // user32 is loaded for the whole life of the process (the program imports it).
    HMODULE user32 = ::GetModuleHandleW(L"user32.dll");
    if (user32 == nullptr) return functions;
    Look(user32, "SetProcessDpiAwarenessContext", functions.setProcessDpiAwarenessContext);
    Look(user32, "GetDpiForWindow", functions.getDpiForWindow);
    Look(user32, "AdjustWindowRectExForDpi", functions.adjustWindowRectExForDpi);
    return functions;
}

}  // namespace

const OptionalUser32& User32() {
    static const OptionalUser32 functions = LookUp();
    return functions;
}

}  // namespace kavoru
