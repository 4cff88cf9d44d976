#pragma once
// The functions of the shell, COM and Common Controls libraries, looked up by name from System32
// on first use. The installer does not import these libraries: the loader would resolve them, and
// whatever they load in turn (uxtheme, dwmapi, propsys, ...), while the process starts, before
// wWinMain can restrict the search to System32, so a copy in a downloads folder would load a DLL
// planted beside it. A library that cannot be loaded, or lacks a function, raises a failure on first
// use; once loaded it stays loaded for the life of the process.
#include <windows.h>
#include <commctrl.h>
#include <oleauto.h>
#include <shellapi.h>
#include <shobjidl.h>
#include <shlobj.h>
#include <wincrypt.h>
#include <wintrust.h>

namespace kavoru {

struct Shell32Functions {
    LPWSTR*(WINAPI* commandLineToArgv)(LPCWSTR, int*) = nullptr;
    BOOL(WINAPI* shellExecuteEx)(SHELLEXECUTEINFOW*) = nullptr;
    HRESULT(WINAPI* getStockIconInfo)(SHSTOCKICONID, UINT, SHSTOCKICONINFO*) = nullptr;
    UINT(WINAPI* extractIconEx)(LPCWSTR, int, HICON*, HICON*, UINT) = nullptr;
    HRESULT(WINAPI* createItemFromParsingName)(PCWSTR, IBindCtx*, REFIID, void**) = nullptr;
    HRESULT(WINAPI* getKnownFolderPath)(REFKNOWNFOLDERID, DWORD, HANDLE, PWSTR*) = nullptr;
};

struct Ole32Functions {
    HRESULT(WINAPI* initializeEx)(LPVOID, DWORD) = nullptr;
    void(WINAPI* uninitialize)() = nullptr;
    HRESULT(WINAPI* createInstance)(REFCLSID, LPUNKNOWN, DWORD, REFIID, LPVOID*) = nullptr;
    void(WINAPI* taskMemFree)(LPVOID) = nullptr;
    HRESULT(WINAPI* createGuid)(GUID*) = nullptr;
    int(WINAPI* stringFromGuid2)(REFGUID, LPOLESTR, int) = nullptr;
};

struct OleAut32Functions {
    BSTR(WINAPI* allocString)(const OLECHAR*) = nullptr;
    void(WINAPI* freeString)(BSTR) = nullptr;
    void(WINAPI* variantInit)(VARIANTARG*) = nullptr;
};

struct CommonControlsFunctions {
    BOOL(WINAPI* initCommonControlsEx)(const INITCOMMONCONTROLSEX*) = nullptr;
    BOOL(WINAPI* setWindowSubclass)(HWND, SUBCLASSPROC, UINT_PTR, DWORD_PTR) = nullptr;
    BOOL(WINAPI* removeWindowSubclass)(HWND, SUBCLASSPROC, UINT_PTR) = nullptr;
    LRESULT(WINAPI* defSubclassProc)(HWND, UINT, WPARAM, LPARAM) = nullptr;
};

// The Authenticode check of the installer's own file, made only by the window, after it is shown.
struct WinTrustFunctions {
    LONG(WINAPI* verifyTrust)(HWND, GUID*, LPVOID) = nullptr;
    CRYPT_PROVIDER_DATA*(WINAPI* providerDataFromStateData)(HANDLE) = nullptr;
    CRYPT_PROVIDER_SGNR*(WINAPI* providerSignerFromChain)(CRYPT_PROVIDER_DATA*, DWORD, BOOL, DWORD) = nullptr;
    DWORD(WINAPI* certificateName)(PCCERT_CONTEXT, DWORD, DWORD, void*, LPWSTR, DWORD) = nullptr;  // crypt32
};

const Shell32Functions& Shell32();
const Ole32Functions& Ole32();
const OleAut32Functions& OleAut32();
const WinTrustFunctions& WinTrust();

// Which comctl32.dll loads depends on the activation context of the first call: only with Common
// Controls 6 active (CommonControlsActivation) is it version 6, whose window classes the installer's
// window is built from. The window setup makes the first call, inside that activation.
const CommonControlsFunctions& CommonControls();

}  // namespace kavoru
