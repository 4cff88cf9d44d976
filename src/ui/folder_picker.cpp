#include "ui/folder_picker.h"

// The ids the headers below declare are defined in this file (INITGUID), so none comes from
// libuuid, whose ids the linker keeps all together or not at all (1.6 KB).
#include <initguid.h>
#include <shobjidl.h>

#include "core/launch_settings.h"
#include "core/system_libraries.h"
#include "ui/installer_texts.h"
#include "ui/installer_ui_state.h"
#include "ui/main_window.h"
#include "win/unique_com.h"

namespace kavoru {
namespace {

constexpr HRESULT kCancelled = HRESULT_FROM_WIN32(ERROR_CANCELLED);  // 0x800704C7

void ShowPickerMessage(const wchar_t* text) { ShowMessageBox(text, L"选择安装位置", MB_OK | MB_ICONINFORMATION); }

}  // namespace

void OpenFolderPicker() {
    if (!IsLocationEditable()) return;
    const WindowControls& c = Controls();
    win::UniqueCom<IFileOpenDialog> dialog;
    if (FAILED(Ole32().createInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                  dialog.receiveVoid()))) {
        ShowPickerMessage(L"无法打开文件夹选择器，可在安装选项中填写目录。");
        return;
    }
    FILEOPENDIALOGOPTIONS options = 0;
    HRESULT hr = dialog->GetOptions(&options);
    if (SUCCEEDED(hr)) hr = dialog->SetOptions(options | FOS_NOCHANGEDIR | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM);
    if (SUCCEEDED(hr)) hr = dialog->SetTitle(L"选择安装位置");
    {
        win::UniqueCom<IShellItem> start;
        if (SUCCEEDED(Shell32().createItemFromParsingName(CurrentLaunchSettings().installDirectory.c_str(), nullptr,
                                                    IID_IShellItem, start.receiveVoid()))) {
            dialog->SetFolder(start.get());  // a start folder it cannot use is no reason to stop
        }
    }
    if (SUCCEEDED(hr)) {
        hr = dialog->Show(c.mainWindow);
        if (SUCCEEDED(hr)) {
            win::UniqueCom<IShellItem> result;
            hr = dialog->GetResult(result.receive());
            if (SUCCEEDED(hr)) {
                wchar_t* path = nullptr;
                hr = result->GetDisplayName(SIGDN_FILESYSPATH, &path);
                if (SUCCEEDED(hr)) {
                    ::SetWindowTextW(c.directoryEdit, path);
                    Ole32().taskMemFree(path);
                }
            }
        }
    }
    dialog.reset();
    if (FAILED(hr) && hr != kCancelled) ShowPickerMessage(L"无法读取所选位置，可在安装选项中填写目录。");
}

}  // namespace kavoru
