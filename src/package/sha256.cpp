#include "package/sha256.h"

#include <windows.h>
#include <bcrypt.h>

#include <vector>

#include "core/failure.h"
#include "win/unique_handle.h"

namespace kavoru {
namespace {

// bcrypt.dll is not one of the system's known DLLs: imported at load time, Windows would look for
// it first in the installer's own folder (typically Downloads). It is therefore loaded here, from
// the system folder only, once per process, and never unloaded while hashing may still run.
class CngFunctions {
public:
    using OpenAlgorithmProviderFn = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE*, LPCWSTR, LPCWSTR, ULONG);
    using CloseAlgorithmProviderFn = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE, ULONG);
    using GetPropertyFn = NTSTATUS(WINAPI*)(BCRYPT_HANDLE, LPCWSTR, PUCHAR, ULONG, ULONG*, ULONG);
    using CreateHashFn = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE, BCRYPT_HASH_HANDLE*, PUCHAR, ULONG, PUCHAR, ULONG, ULONG);
    using HashDataFn = NTSTATUS(WINAPI*)(BCRYPT_HASH_HANDLE, PUCHAR, ULONG, ULONG);
    using FinishHashFn = NTSTATUS(WINAPI*)(BCRYPT_HASH_HANDLE, PUCHAR, ULONG, ULONG);
    using DestroyHashFn = NTSTATUS(WINAPI*)(BCRYPT_HASH_HANDLE);

    CngFunctions() : library_(::LoadLibraryExW(L"bcrypt.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) {
        if (!library_) return;
        Find(openAlgorithmProvider, "BCryptOpenAlgorithmProvider");
        Find(closeAlgorithmProvider, "BCryptCloseAlgorithmProvider");
        Find(getProperty, "BCryptGetProperty");
        Find(createHash, "BCryptCreateHash");
        Find(hashData, "BCryptHashData");
        Find(finishHash, "BCryptFinishHash");
        Find(destroyHash, "BCryptDestroyHash");
    }

    bool available() const {
        return openAlgorithmProvider && closeAlgorithmProvider && getProperty && createHash && hashData && finishHash &&
               destroyHash;
    }

    OpenAlgorithmProviderFn openAlgorithmProvider = nullptr;
    CloseAlgorithmProviderFn closeAlgorithmProvider = nullptr;
    GetPropertyFn getProperty = nullptr;
    CreateHashFn createHash = nullptr;
    HashDataFn hashData = nullptr;
    FinishHashFn finishHash = nullptr;
    DestroyHashFn destroyHash = nullptr;

private:
    template <typename Fn>
    void Find(Fn& target, const char* name) {
        target = reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(library_.get(), name)));
    }

    win::UniqueModule library_;
};

// Thread-safe first use (C++ static initialisation); kept for the life of the process.
const CngFunctions& Cng() {
    static const CngFunctions functions;
    return functions;
}

class AlgorithmProvider {
public:
    ~AlgorithmProvider() {
        if (handle_ != nullptr) Cng().closeAlgorithmProvider(handle_, 0);
    }
    BCRYPT_ALG_HANDLE* receive() { return &handle_; }
    BCRYPT_ALG_HANDLE get() const { return handle_; }

private:
    BCRYPT_ALG_HANDLE handle_ = nullptr;
};

class HashObject {
public:
    ~HashObject() {
        if (handle_ != nullptr) Cng().destroyHash(handle_);
    }
    BCRYPT_HASH_HANDLE* receive() { return &handle_; }
    BCRYPT_HASH_HANDLE get() const { return handle_; }

private:
    BCRYPT_HASH_HANDLE handle_ = nullptr;
};

bool Succeeded(NTSTATUS status) { return status >= 0; }

}  // namespace

std::string DigestText(const uint8_t* digest, size_t length) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(length * 2);
    for (size_t i = 0; i < length; ++i) {
        text.push_back(kDigits[digest[i] >> 4]);
        text.push_back(kDigits[digest[i] & 0x0F]);
    }
    return text;
}

std::string Sha256Hex(const void* data, uint32_t length) {
    const CngFunctions& cng = Cng();
    AlgorithmProvider provider;
    if (!cng.available() || !Succeeded(cng.openAlgorithmProvider(provider.receive(), BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
        Fail("SHA256 provider unavailable");
    }
    DWORD objectLength = 0;
    ULONG written = 0;
    bool ok = Succeeded(cng.getProperty(provider.get(), BCRYPT_OBJECT_LENGTH, reinterpret_cast<PUCHAR>(&objectLength),
                                            sizeof objectLength, &written, 0));
    std::vector<UCHAR> object(ok ? objectLength : 0, 0);
    UCHAR digest[32] = {};
    HashObject hash;
    ok = ok && Succeeded(cng.createHash(provider.get(), hash.receive(), object.data(), objectLength, nullptr, 0, 0));
    ok = ok && Succeeded(cng.hashData(hash.get(), static_cast<PUCHAR>(const_cast<void*>(data)), length, 0));
    ok = ok && Succeeded(cng.finishHash(hash.get(), digest, sizeof digest, 0));
    if (!ok) Fail("SHA256 computation failed");
    return DigestText(digest, sizeof digest);
}

}  // namespace kavoru
