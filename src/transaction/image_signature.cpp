#include "transaction/image_signature.h"

#include <windows.h>
#include <softpub.h>

#include <exception>
#include <utility>

#include "core/system_libraries.h"
#include "transaction/running_image.h"
#include "win/unique_handle.h"

namespace kavoru {
namespace {

// WINTRUST_ACTION_GENERIC_VERIFY_V2: the Authenticode policy for a file.
GUID AuthenticodeAction() { return GUID{0xaac56b, 0xcd44, 0x11d0, {0x8c, 0xc2, 0x00, 0xc0, 0x4f, 0xc2, 0x95, 0xee}}; }

// One WinVerifyTrust verification whose state (the signer and its chain) stays open until the
// object ends.
class TrustVerification {
public:
    TrustVerification(const std::wstring& path, HANDLE file) {
        fileInfo_.cbStruct = sizeof(fileInfo_);
        fileInfo_.pcwszFilePath = path.c_str();
        fileInfo_.hFile = file;
        data_.cbStruct = sizeof(data_);
        data_.dwUIChoice = WTD_UI_NONE;
        // Revocation would be looked up on the network: an offline machine would wait for it.
        data_.fdwRevocationChecks = WTD_REVOKE_NONE;
        data_.dwUnionChoice = WTD_CHOICE_FILE;
        data_.pFile = &fileInfo_;
        data_.dwStateAction = WTD_STATEACTION_VERIFY;
        data_.dwProvFlags = WTD_REVOCATION_CHECK_NONE | WTD_CACHE_ONLY_URL_RETRIEVAL;
        data_.dwUIContext = WTD_UICONTEXT_EXECUTE;
        GUID action = AuthenticodeAction();
        status_ = WinTrust().verifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data_);
    }
    ~TrustVerification() {
        data_.dwStateAction = WTD_STATEACTION_CLOSE;
        GUID action = AuthenticodeAction();
        WinTrust().verifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data_);
    }
    TrustVerification(const TrustVerification&) = delete;
    TrustVerification& operator=(const TrustVerification&) = delete;

    LONG status() const { return status_; }

    // The leaf certificate of the first signer, or null.
    PCCERT_CONTEXT signerCertificate() const {
        CRYPT_PROVIDER_DATA* provider = WinTrust().providerDataFromStateData(data_.hWVTStateData);
        if (provider == nullptr) return nullptr;
        CRYPT_PROVIDER_SGNR* signer = WinTrust().providerSignerFromChain(provider, 0, FALSE, 0);
        if (signer == nullptr || signer->csCertChain == 0 || signer->pasCertChain == nullptr) return nullptr;
        return signer->pasCertChain[0].pCert;
    }

private:
    WINTRUST_FILE_INFO fileInfo_{};
    WINTRUST_DATA data_{};
    LONG status_ = 0;
};

std::wstring SimpleName(PCCERT_CONTEXT certificate) {
    const DWORD capacity = WinTrust().certificateName(certificate, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, nullptr, 0);
    if (capacity <= 1) return {};
    std::wstring name(capacity, L'\0');
    const DWORD written =
        WinTrust().certificateName(certificate, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name.data(), capacity);
    name.resize(written > 0 ? written - 1 : 0);
    return name;
}

}  // namespace

FileSignature CheckFileSignature(const std::wstring& path, void* file) {
    const TrustVerification verification(path, static_cast<HANDLE>(file));
    FileSignature signature{verification.status(), L""};
    if (const PCCERT_CONTEXT certificate = verification.signerCertificate()) signature.signer = SimpleName(certificate);
    return signature;
}

std::optional<std::wstring> VerifiedSignerOfRunningImage() {
    try {
        const win::UniqueHandle file = OpenRunningImage();
        FileSignature signature = CheckFileSignature(OwnExecutablePath(), file.get());
        if (signature.status != ERROR_SUCCESS) return std::nullopt;
        return std::move(signature.signer);
    } catch (const std::exception&) {
        // A library that does not load, a file that cannot be opened: nothing shows it as signed.
        return std::nullopt;
    }
}

}  // namespace kavoru
