#include "transaction/lock_namespace.h"

#include "core/failure.h"
#include "transaction/transaction_lock.h"

namespace kavoru {

NamespaceAnswer NamespaceAnswerOf(HANDLE handle, DWORD error) {
    if (handle != nullptr) return NamespaceAnswer::Succeeded;
    switch (error) {
    case ERROR_ALREADY_EXISTS: return NamespaceAnswer::AlreadyExists;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_FILE_NOT_FOUND: return NamespaceAnswer::NotFound;
    default: return NamespaceAnswer::OtherError;
    }
}

NamespaceStep NextNamespaceStep(bool opening, NamespaceAnswer answer, int attemptsLeft) {
    if (answer == NamespaceAnswer::Succeeded) return NamespaceStep::Use;
    if (!opening) {
        // A create that finds nothing in the way and still fails is the platform's refusal.
        return answer == NamespaceAnswer::AlreadyExists ? NamespaceStep::Open : NamespaceStep::Fail;
    }
    // The namespace existed a moment ago, so another holder had it: gone by now, it may be ours.
    if (answer == NamespaceAnswer::NotFound && attemptsLeft > 0) return NamespaceStep::CreateAgain;
    // Still there, or vanishing each time, or refused to us: another holder has it.
    return NamespaceStep::Busy;
}

HANDLE HaveLockNamespace(const NamespaceCalls& calls) {
    for (int attemptsLeft = kNamespaceAttempts - 1;; --attemptsLeft) {
        HANDLE created = calls.create();
        const DWORD createError = ::GetLastError();
        NamespaceStep step = NextNamespaceStep(false, NamespaceAnswerOf(created, createError), attemptsLeft);
        if (step == NamespaceStep::Use) return created;
        if (step == NamespaceStep::Fail) RaiseWindowsErrorCode(createError, "Open transaction lock namespace");
        HANDLE opened = calls.open();
        step = NextNamespaceStep(true, NamespaceAnswerOf(opened, ::GetLastError()), attemptsLeft);
        if (step == NamespaceStep::Use) return opened;
        if (step == NamespaceStep::Busy) throw TransactionBusy();
        // The closing holder's namespace is on its way out: let it go before creating ours.
        ::SwitchToThread();
    }
}

}  // namespace kavoru
