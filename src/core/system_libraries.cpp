#include "core/system_libraries.h"

#include <string>

#include "core/failure.h"

namespace kavoru {
namespace {

class SystemLibrary {
public:
    explicit SystemLibrary(const wchar_t* name);

    template <typename Function>
    void Look(const char* function, Function& target) const {
        target = reinterpret_cast<Function>(Find(function));
    }

private:
    // Out of line, so that the twenty-odd look-ups share one copy of the failure path.
    void* Find(const char* function) const;
    [[noreturn]] void Raise(const std::string& action) const;

    const wchar_t* name_;
    HMODULE module_ = nullptr;
};

SystemLibrary::SystemLibrary(const wchar_t* name) : name_(name) {
    // Held until the process ends: the functions looked up here are used until then.
    module_ = ::LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module_ == nullptr) Raise("Load");
}

void* SystemLibrary::Find(const char* function) const {
    void* target = reinterpret_cast<void*>(::GetProcAddress(module_, function));
    if (target == nullptr) Raise(std::string("Find ") + function + " in");
    return target;
}

void SystemLibrary::Raise(const std::string& action) const {
    RaiseWindowsError((action + " " + std::string(name_, name_ + ::lstrlenW(name_))).c_str());
}

Shell32Functions LookUpShell32() {
    const SystemLibrary library(L"shell32.dll");
    Shell32Functions functions;
    library.Look("CommandLineToArgvW", functions.commandLineToArgv);
    library.Look("ShellExecuteExW", functions.shellExecuteEx);
    library.Look("SHGetStockIconInfo", functions.getStockIconInfo);
    library.Look("ExtractIconExW", functions.extractIconEx);
    library.Look("SHCreateItemFromParsingName", functions.createItemFromParsingName);
    library.Look("SHGetKnownFolderPath", functions.getKnownFolderPath);
    return functions;
}

Ole32Functions LookUpOle32() {
    const SystemLibrary library(L"ole32.dll");
    Ole32Functions functions;
    library.Look("CoInitializeEx", functions.initializeEx);
    library.Look("CoUninitialize", functions.uninitialize);
    library.Look("CoCreateInstance", functions.createInstance);
    library.Look("CoTaskMemFree", functions.taskMemFree);
    library.Look("CoCreateGuid", functions.createGuid);
    library.Look("StringFromGUID2", functions.stringFromGuid2);
    return functions;
}

OleAut32Functions LookUpOleAut32() {
    const SystemLibrary library(L"oleaut32.dll");
    OleAut32Functions functions;
    library.Look("SysAllocString", functions.allocString);
    library.Look("SysFreeString", functions.freeString);
    library.Look("VariantInit", functions.variantInit);
    return functions;
}

WinTrustFunctions LookUpWinTrust() {
    // crypt32 first: wintrust imports it; imagehlp is the delayed import that Wine's wintrust
    // resolves without the restricted search when it reads the signature (see LookUpCommonControls).
    const SystemLibrary crypt32(L"crypt32.dll");
    const SystemLibrary imageHelp(L"imagehlp.dll");
    const SystemLibrary library(L"wintrust.dll");
    WinTrustFunctions functions;
    library.Look("WinVerifyTrust", functions.verifyTrust);
    library.Look("WTHelperProvDataFromStateData", functions.providerDataFromStateData);
    library.Look("WTHelperGetProvSignerFromChain", functions.providerSignerFromChain);
    crypt32.Look("CertGetNameStringW", functions.certificateName);
    return functions;
}

CommonControlsFunctions LookUpCommonControls() {
    // Wine resolves the delayed imports of its own DLLs without the restricted search: drawing a
    // themed combo box loads msimg32 from the program's folder. Loaded here from System32 first,
    // it is found already loaded. (Windows honours the restriction; the load is then merely early.)
    const SystemLibrary themeDrawing(L"msimg32.dll");
    const SystemLibrary library(L"comctl32.dll");
    CommonControlsFunctions functions;
    library.Look("InitCommonControlsEx", functions.initCommonControlsEx);
    library.Look("SetWindowSubclass", functions.setWindowSubclass);
    library.Look("RemoveWindowSubclass", functions.removeWindowSubclass);
    library.Look("DefSubclassProc", functions.defSubclassProc);
    return functions;
}

}  // namespace

const Shell32Functions& Shell32() {
    static const Shell32Functions functions = LookUpShell32();
    return functions;
}

const Ole32Functions& Ole32() {
    static const Ole32Functions functions = LookUpOle32();
    return functions;
}

const OleAut32Functions& OleAut32() {
    static const OleAut32Functions functions = LookUpOleAut32();
    return functions;
}

const WinTrustFunctions& WinTrust() {
    static const WinTrustFunctions functions = LookUpWinTrust();
    return functions;
}

const CommonControlsFunctions& CommonControls() {
    static const CommonControlsFunctions functions = LookUpCommonControls();
    return functions;
}

}  // namespace kavoru
