#include "support/failing_posts.h"

#include <array>
#include <atomic>

#include "core/window_posting.h"

namespace kavoru::test {
namespace {

std::atomic<int> refusalsLeft{0};
std::atomic<UINT> refusedMessage{0};
// Refusals per message WM_APP+0 .. WM_APP+15; others are counted in the total only.
std::array<std::atomic<int>, 16> refusedByMessage{};
std::atomic<int> refusedInAll{0};

BOOL RefusingPost(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    const UINT only = refusedMessage.load();
    if ((only == 0 || only == message) && refusalsLeft.fetch_sub(1) > 0) {
        if (message >= WM_APP && message < WM_APP + refusedByMessage.size()) ++refusedByMessage[message - WM_APP];
        ++refusedInAll;
        ::SetLastError(ERROR_NOT_ENOUGH_QUOTA);
        return FALSE;
    }
    return ::PostMessageW(window, message, wParam, lParam);
}

}  // namespace

FailingPosts::FailingPosts(int count, UINT onlyMessage) {
    for (auto& refused : refusedByMessage) refused = 0;
    refusedInAll = 0;
    refusedMessage = onlyMessage;
    refusalsLeft = count;
    ReplaceWindowPostFunction(&RefusingPost);
}

FailingPosts::~FailingPosts() { ReplaceWindowPostFunction(nullptr); }

int FailingPosts::RefusedOf(UINT message) {
    return message >= WM_APP && message < WM_APP + refusedByMessage.size() ? refusedByMessage[message - WM_APP].load() : 0;
}

int FailingPosts::Refused() { return refusedInAll.load(); }

}  // namespace kavoru::test
