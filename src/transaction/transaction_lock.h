#pragma once
// The machine-wide lock that lets one installation or uninstallation run at a time.
//
// The lock's public name "Global\KavoruGatewayInstallTransaction" stays, as other tools look for
// it, but a name in the global namespace can be created by any user. So only a holder running
// with administrator rights counts: an existing object whose owner is Administrators or SYSTEM
// blocks, one that anybody else created (or made unreadable to administrators) is ignored. What
// keeps two of our own installers apart even then is a second object inside a private
// namespace bound to the Administrators group, which a user without elevation cannot create.
#include <windows.h>

#include <stdexcept>
#include <utility>

#include "win/unique_handle.h"

namespace kavoru {

// Thrown by TransactionLock::Take when the lock is held: "Another product installation or
// uninstallation is running". Its own type, so that an unattended run can tell a busy machine
// (which deployment tools retry) from any other failure.
class TransactionBusy : public std::runtime_error {
public:
    TransactionBusy();
};

inline constexpr wchar_t kTransactionMutexName[] = L"Global\\KavoruGatewayInstallTransaction";

// Held for as long as the record lives; moving hands the lock on.
class TransactionLock {
public:
    TransactionLock() = default;
    TransactionLock(TransactionLock&& other) noexcept { *this = std::move(other); }
    TransactionLock& operator=(TransactionLock&&) noexcept;
    TransactionLock(const TransactionLock&) = delete;
    TransactionLock& operator=(const TransactionLock&) = delete;
    ~TransactionLock();

    // TransactionBusy when an elevated holder has either object.
    static TransactionLock Take();

private:
    void TakePrivateMutex();
    void TakePublicName();
    void Release();

    win::UniqueHandle publicMutex_;     // empty while a non-elevated squatter holds the name
    HANDLE privateNamespace_ = nullptr; // closed with ClosePrivateNamespace, not CloseHandle
    win::UniqueHandle privateMutex_;
};

// Whether an object with this owner was created by a process with administrator rights
// (Administrators or SYSTEM); a null owner does not count.
bool IsElevatedOwner(PSID owner);

// Private namespaces exist on every supported Windows; Wine 8 exports the functions as stubs
// that end the process, so there the public mutex is the only lock.
bool PrivateNamespacesAvailable();

}  // namespace kavoru
