#include "transaction/management_page.h"

// The ids the headers below declare are defined in this file (INITGUID), so none comes from
// libuuid, whose ids the linker keeps all together or not at all (1.6 KB).
#include <initguid.h>
#include <exdisp.h>
#include <servprov.h>
#include <shellapi.h>  // before shldisp.h: both must see the same ShellExecute macro
#include <shldisp.h>
#include <shlguid.h>
#include <shlobj.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "core/decimal_text.h"
#include "core/failure.h"
#include "core/system_libraries.h"
#include "core/windows_folder.h"
#include "fs/path_rules.h"
#include "transaction/child_process.h"
#include "win/unique_com.h"

namespace kavoru {
namespace {

constexpr wchar_t kHelperScriptName[] = L"Reset-Kavoru-GatewayAdmin.ps1";

VARIANT IntegerVariant(std::int32_t value) {
    VARIANT variant;
    OleAut32().variantInit(&variant);
    variant.vt = VT_I4;
    variant.lVal = value;
    return variant;
}

VARIANT EmptyVariant() {
    VARIANT variant;
    OleAut32().variantInit(&variant);
    return variant;
}

// The variant borrows the string; the UniqueBstr stays its owner.
VARIANT StringVariant(const win::UniqueBstr& text) {
    VARIANT variant;
    OleAut32().variantInit(&variant);
    variant.vt = VT_BSTR;
    variant.bstrVal = text.get();
    return variant;
}

// The desktop's own folder view, reached from the shell window that shows the desktop. Its
// application object runs programs in the interactive user's session, not in ours.
win::UniqueCom<IShellDispatch2> DesktopShellDispatch() {
    win::UniqueCom<IShellWindows> shellWindows;
    CheckShellResult(Ole32().createInstance(CLSID_ShellWindows, nullptr, CLSCTX_LOCAL_SERVER, __uuidof(IShellWindows),
                                        shellWindows.receiveVoid()));
    VARIANT location = IntegerVariant(CSIDL_DESKTOP);
    VARIANT root = EmptyVariant();
    long windowHandle = 0;
    win::UniqueCom<IDispatch> desktopWindow;
    CheckShellResult(shellWindows->FindWindowSW(&location, &root, SWC_DESKTOP, &windowHandle, SWFO_NEEDDISPATCH,
                                                desktopWindow.receive()));
    if (!desktopWindow) Fail("Interactive desktop shell is unavailable");

    win::UniqueCom<IServiceProvider> services;
    CheckShellResult(desktopWindow->QueryInterface(__uuidof(IServiceProvider), services.receiveVoid()));
    win::UniqueCom<IShellBrowser> browser;
    CheckShellResult(services->QueryService(SID_STopLevelBrowser, __uuidof(IShellBrowser), browser.receiveVoid()));
    win::UniqueCom<IShellView> view;
    CheckShellResult(browser->QueryActiveShellView(view.receive()));
    win::UniqueCom<IDispatch> background;
    CheckShellResult(view->GetItemObject(SVGIO_BACKGROUND, __uuidof(IDispatch), background.receiveVoid()));
    win::UniqueCom<IShellFolderViewDual> folderView;
    CheckShellResult(background->QueryInterface(__uuidof(IShellFolderViewDual), folderView.receiveVoid()));
    win::UniqueCom<IDispatch> application;
    CheckShellResult(folderView->get_Application(application.receive()));
    win::UniqueCom<IShellDispatch2> shell;
    CheckShellResult(application->QueryInterface(__uuidof(IShellDispatch2), shell.receiveVoid()));
    return shell;
}

std::wstring InstalledHelperPath(const std::wstring& installDirectory) {
    const std::wstring helper = JoinPath(installDirectory, kHelperScriptName);
    DWORD attributes = INVALID_FILE_ATTRIBUTES;
    try {
        attributes = ::GetFileAttributesW(ToExtendedLengthPath(helper).c_str());
    } catch (const std::exception&) {
        // A location that is not an absolute local path cannot hold the helper either.
    }
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
        Fail("Installed management-page helper is unavailable");
    }
    return helper;
}

}  // namespace

void CheckShellResult(HRESULT result) {
    if (SUCCEEDED(result)) return;
    throw std::runtime_error("Desktop shell request failed (HRESULT " +
                             DecimalText(static_cast<std::uint32_t>(result)) + ")");
}

void RunInInteractiveDesktop(const std::wstring& installDirectory) {
    // The shell objects come first, so a missing desktop is reported even when the helper is
    // missing too.
    const win::UniqueCom<IShellDispatch2> shell = DesktopShellDispatch();
    const std::wstring helper = InstalledHelperPath(installDirectory);
    const std::wstring program = SystemPowerShellPath(WindowsFolder());
    const std::wstring parameters = L"-NoLogo -NoProfile -WindowStyle Hidden -ExecutionPolicy Bypass -File " +
                                    QuoteArgument(helper) + L" -Action OpenSetup";
    const win::UniqueBstr programText(program.c_str());
    const win::UniqueBstr parametersText(parameters.c_str());
    const win::UniqueBstr verbText(L"open");
    if (!programText || !parametersText || !verbText) Fail("Unable to allocate desktop shell request");
    CheckShellResult(shell->ShellExecute(programText.get(), StringVariant(parametersText), EmptyVariant(),
                                         StringVariant(verbText), IntegerVariant(SW_HIDE)));
}

}  // namespace kavoru
