#include "core/window_posting.h"

#include <atomic>

namespace kavoru {
namespace {

BOOL SystemPost(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return ::PostMessageW(window, message, wParam, lParam);
}

std::atomic<WindowPostFunction>& CurrentPost() {
    static std::atomic<WindowPostFunction> post{&SystemPost};
    return post;
}

}  // namespace

BOOL PostToWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return CurrentPost().load()(window, message, wParam, lParam);
}

void ReplaceWindowPostFunction(WindowPostFunction post) { CurrentPost().store(post != nullptr ? post : &SystemPost); }

bool PostUntilDelivered(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    while (!PostToWindow(window, message, wParam, lParam)) {
        if (!::IsWindow(window)) return false;
        ::Sleep(kPostRetryPauseMs);
    }
    return true;
}

}  // namespace kavoru
