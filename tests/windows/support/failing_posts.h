#pragma once
// Makes the workers' posts fail the way a full message queue does (ERROR_NOT_ENOUGH_QUOTA), for
// a counted number of posts, so a test shows what is dropped, what is tried again and that the
// final message still arrives. One at a time per process.
#include <windows.h>

namespace kavoru::test {

class FailingPosts {
public:
    // Refuses the next `count` posts of `onlyMessage` (0: of every message); later ones go through.
    explicit FailingPosts(int count, UINT onlyMessage = 0);
    FailingPosts(const FailingPosts&) = delete;
    FailingPosts& operator=(const FailingPosts&) = delete;
    // Puts PostMessageW back.
    ~FailingPosts();

    // How many posts of `message` were refused so far.
    static int RefusedOf(UINT message);
    // How many posts were refused so far, of any message.
    static int Refused();
};

}  // namespace kavoru::test
