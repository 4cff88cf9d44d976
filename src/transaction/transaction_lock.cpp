#include "transaction/transaction_lock.h"

#include <aclapi.h>
#include <sddl.h>

#include <utility>

#include "core/failure.h"
#include "core/wine_platform.h"
#include "transaction/lock_namespace.h"

namespace kavoru {
namespace {

// Only administrators and SYSTEM may open either object; the owner is set so that our own
// holders are recognisable whichever token created them.
constexpr wchar_t kLockSddl[] = L"O:BAD:P(A;;GA;;;SY)(A;;GA;;;BA)";
constexpr wchar_t kNamespaceSddl[] = L"D:P(A;;GA;;;SY)(A;;GA;;;BA)";
constexpr wchar_t kBoundaryName[] = L"KavoruInstallTransaction";
constexpr wchar_t kNamespacePrefix[] = L"KavoruInstallTransaction";
constexpr wchar_t kPrivateMutexName[] = L"KavoruInstallTransaction\\GatewayInstallTransaction";

[[noreturn]] void FailBusy() { throw TransactionBusy(); }

class SecurityAttributes {
public:
    explicit SecurityAttributes(const wchar_t* sddl) {
        if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, descriptor_.receive(),
                                                                   nullptr)) {
            RaiseWindowsError("Build transaction lock security");
        }
        attributes_.nLength = sizeof(attributes_);
        attributes_.lpSecurityDescriptor = descriptor_.get();
        attributes_.bInheritHandle = FALSE;
    }
    SECURITY_ATTRIBUTES* get() { return &attributes_; }

private:
    win::UniqueLocal<PSECURITY_DESCRIPTOR> descriptor_;
    SECURITY_ATTRIBUTES attributes_{};
};

struct WellKnownSid {
    explicit WellKnownSid(WELL_KNOWN_SID_TYPE type) {
        DWORD size = sizeof(bytes);
        if (!::CreateWellKnownSid(type, nullptr, bytes, &size)) RaiseWindowsError("Build transaction lock security");
    }
    PSID get() { return bytes; }
    BYTE bytes[SECURITY_MAX_SID_SIZE];
};

bool IsWellKnown(PSID sid, WELL_KNOWN_SID_TYPE type) { return ::EqualSid(sid, WellKnownSid(type).get()); }

// Boundary descriptors are freed with DeleteBoundaryDescriptor, not CloseHandle.
class AdministratorsBoundary {
public:
    // The boundary names Administrators: only a token in which that group is enabled, that is an
    // elevated one or SYSTEM, can create a namespace behind it.
    AdministratorsBoundary() : boundary_(::CreateBoundaryDescriptorW(kBoundaryName, 0)) {
        if (boundary_ == nullptr) RaiseWindowsError("Create transaction lock boundary");
        WellKnownSid administrators(WinBuiltinAdministratorsSid);
        if (!::AddSIDToBoundaryDescriptor(&boundary_, administrators.get())) {
            const DWORD error = ::GetLastError();
            ::DeleteBoundaryDescriptor(boundary_);
            RaiseWindowsErrorCode(error, "Create transaction lock boundary");
        }
    }
    AdministratorsBoundary(const AdministratorsBoundary&) = delete;
    AdministratorsBoundary& operator=(const AdministratorsBoundary&) = delete;
    ~AdministratorsBoundary() { ::DeleteBoundaryDescriptor(boundary_); }
    HANDLE get() const { return boundary_; }

private:
    HANDLE boundary_;
};

// Whether the existing object behind the public name was made by an elevated holder. An object
// administrators cannot even read was not: every elevated holder's list lets them in.
bool PublicNameHeldByElevatedHolder(HANDLE opened) {
    win::UniqueHandle readable;
    HANDLE handle = opened;
    if (handle == nullptr) {
        readable.reset(::OpenMutexW(READ_CONTROL, FALSE, kTransactionMutexName));
        if (!readable) return false;
        handle = readable.get();
    }
    PSID owner = nullptr;
    win::UniqueLocal<PSECURITY_DESCRIPTOR> descriptor;
    if (::GetSecurityInfo(handle, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                          descriptor.receive()) != ERROR_SUCCESS) {
        return false;
    }
    return IsElevatedOwner(owner);
}

}  // namespace

TransactionBusy::TransactionBusy() : std::runtime_error("Another product installation or uninstallation is running") {}

bool IsElevatedOwner(PSID owner) {
    return owner != nullptr && ::IsValidSid(owner) &&
           (IsWellKnown(owner, WinBuiltinAdministratorsSid) || IsWellKnown(owner, WinLocalSystemSid));
}

bool PrivateNamespacesAvailable() { return !IsWinePlatform(); }

TransactionLock& TransactionLock::operator=(TransactionLock&& other) noexcept {
    if (this != &other) {
        Release();
        publicMutex_ = std::move(other.publicMutex_);
        privateNamespace_ = std::exchange(other.privateNamespace_, nullptr);
        privateMutex_ = std::move(other.privateMutex_);
    }
    return *this;
}

TransactionLock::~TransactionLock() { Release(); }

void TransactionLock::Release() {
    privateMutex_.reset();
    if (privateNamespace_ != nullptr) ::ClosePrivateNamespace(std::exchange(privateNamespace_, nullptr), 0);
    publicMutex_.reset();
}

TransactionLock TransactionLock::Take() {
    TransactionLock lock;
    if (PrivateNamespacesAvailable()) lock.TakePrivateMutex();
    lock.TakePublicName();
    return lock;
}

void TransactionLock::TakePrivateMutex() {
    const AdministratorsBoundary boundary;
    SecurityAttributes namespaceSecurity(kNamespaceSddl);
    privateNamespace_ = HaveLockNamespace({
        [&] { return ::CreatePrivateNamespaceW(namespaceSecurity.get(), boundary.get(), kNamespacePrefix); },
        [&] { return ::OpenPrivateNamespaceW(boundary.get(), kNamespacePrefix); },
    });

    SecurityAttributes mutexSecurity(kLockSddl);
    ::SetLastError(ERROR_SUCCESS);
    privateMutex_.reset(::CreateMutexW(mutexSecurity.get(), FALSE, kPrivateMutexName));
    if (!privateMutex_ || ::GetLastError() == ERROR_ALREADY_EXISTS) FailBusy();
}

// The name other tools know. Created anew it is ours; taken by an elevated holder it blocks;
// taken by anybody else (any type of object, any list) it is left to them.
void TransactionLock::TakePublicName() {
    SecurityAttributes publicSecurity(kLockSddl);
    ::SetLastError(ERROR_SUCCESS);
    win::UniqueHandle existing(::CreateMutexW(publicSecurity.get(), FALSE, kTransactionMutexName));
    const DWORD error = ::GetLastError();
    if (existing && error != ERROR_ALREADY_EXISTS) {
        publicMutex_ = std::move(existing);
    } else if (existing || error == ERROR_ACCESS_DENIED) {
        if (PublicNameHeldByElevatedHolder(existing.get())) FailBusy();
    } else if (error != ERROR_INVALID_HANDLE) {
        // Not a name taken by another type of object either: the lock cannot be had.
        FailBusy();
    }
}

}  // namespace kavoru
