#pragma once
// Having the transaction lock's private namespace: create it, or open the one another holder
// made. A holder that closes its namespace between our create ("it exists") and our open ("path
// not found") is a race, not a failure: that is tried again a bounded number of times. While
// another holder exists the answer is always the lock's own busy failure.
#include <windows.h>

#include <functional>

namespace kavoru {

// What one CreatePrivateNamespaceW or OpenPrivateNamespaceW call answered.
enum class NamespaceAnswer { Succeeded, AlreadyExists, NotFound, OtherError };

// What to do after a call: use the handle, open the existing namespace, start again with a
// create, give up with TransactionBusy, or fail with the call's own Windows error.
enum class NamespaceStep { Use, Open, CreateAgain, Busy, Fail };

inline constexpr int kNamespaceAttempts = 20;

// `opening` tells an open's answer from a create's; `attemptsLeft` counts the creates still
// allowed after this one.
NamespaceStep NextNamespaceStep(bool opening, NamespaceAnswer answer, int attemptsLeft);

NamespaceAnswer NamespaceAnswerOf(HANDLE handle, DWORD error);

// The platform calls, a seam for tests. Each returns the handle or nullptr with the thread's
// last error set.
struct NamespaceCalls {
    std::function<HANDLE()> create;
    std::function<HANDLE()> open;
};

// The namespace handle (closed with ClosePrivateNamespace); throws TransactionBusy while another
// holder has it, or "Open transaction lock namespace (...)" when the platform refuses the create.
HANDLE HaveLockNamespace(const NamespaceCalls& calls);

}  // namespace kavoru
