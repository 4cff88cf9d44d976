// trust-root-tool add CERT.der     puts a certificate into the machine's trusted root store
// trust-root-tool remove CERT.der  takes it out again
// trust-root-tool verify FILE      prints "TRUST<TAB>0x<WinVerifyTrust result><TAB><signer>"
// trust-root-tool note             prints "NOTE<TAB><footer note>": what the installer window's footer
//                                  says when this file is the running image (sign a copy to see it)
// A test prefix's helper for checking a signed installer under Wine, which has no certutil.
#include <windows.h>
#include <wincrypt.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/text_conversion.h"
#include "transaction/image_signature.h"
#include "ui/installer_texts.h"

namespace {

std::vector<BYTE> ReadAll(const wchar_t* path) {
    FILE* file = _wfopen(path, L"rb");
    std::vector<BYTE> bytes;
    if (file == nullptr) return bytes;
    BYTE buffer[4096];
    size_t read = 0;
    while ((read = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.insert(bytes.end(), buffer, buffer + read);
    std::fclose(file);
    return bytes;
}

int ChangeRootStore(const wchar_t* path, bool add) {
    const std::vector<BYTE> der = ReadAll(path);
    HCERTSTORE store = ::CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
    if (store == nullptr || der.empty()) {
        std::printf("ERROR\tcannot open the root store or read the certificate (%lu)\n", ::GetLastError());
        return 1;
    }
    PCCERT_CONTEXT added = nullptr;
    BOOL ok = ::CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()),
                                                 CERT_STORE_ADD_REPLACE_EXISTING, &added);
    if (ok && !add) ok = ::CertDeleteCertificateFromStore(added);  // frees `added`
    else if (added != nullptr) ::CertFreeCertificateContext(added);
    ::CertCloseStore(store, 0);
    std::printf(ok ? "OK\n" : "ERROR\t%lu\n", ::GetLastError());
    return ok ? 0 : 1;
}

// The installer's own check, so that the test sees what the footer is told.
int Verify(const wchar_t* path) {
    const kavoru::FileSignature signature = kavoru::CheckFileSignature(path, nullptr);
    std::printf("TRUST\t0x%08lX\t%s\n", static_cast<unsigned long>(signature.status),
                kavoru::WideToUtf8(signature.signer).c_str());
    return 0;
}

// The window's own check of the running image and its own text for the answer.
int Note() {
    std::printf("NOTE\t%s\n", kavoru::WideToUtf8(kavoru::BuildNoteText(kavoru::VerifiedSignerOfRunningImage())).c_str());
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc == 3 && std::wstring(argv[1]) == L"add") return ChangeRootStore(argv[2], true);
    if (argc == 3 && std::wstring(argv[1]) == L"remove") return ChangeRootStore(argv[2], false);
    if (argc == 3 && std::wstring(argv[1]) == L"verify") return Verify(argv[2]);
    if (argc == 2 && std::wstring(argv[1]) == L"note") return Note();
    std::printf("ERROR\tusage: trust-root-tool add|remove CERT.der | verify FILE | note\n");
    return 2;
}
