#include "ui/status_announcement.h"

// The ids the headers below declare are defined in this file (INITGUID), so none comes from
// libuuid, whose ids the linker keeps all together or not at all (1.6 KB).
#include <initguid.h>
#include <oleacc.h>

#include <string>

#include "core/system_libraries.h"

namespace kavoru {
namespace {

// UI Automation's LiveSetting property, as an annotation of the control's MSAA object (the
// headers of this tool chain do not carry its GUID), and its value Polite.
constexpr GUID kLiveSettingProperty = {0xc12bcd8e, 0x2a8e, 0x4950, {0x8a, 0xe7, 0x36, 0x25, 0x11, 0x1d, 0x58, 0xeb}};
constexpr LONG kPolite = 1;
constexpr UINT_PTR kSubclassId = 1;

// The annotation service, created on the first change (not while the window starts: it loads
// oleacc) and released with the control, before the window's thread leaves COM.
IAccPropServices* annotations = nullptr;

void MarkAsLiveRegion(HWND statusLine) {
    if (annotations != nullptr) return;
    void* service = nullptr;
    if (FAILED(Ole32().createInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER, IID_IAccPropServices,
                                      &service))) {
        return;  // no annotation service: the change is still sent, only some readers skip it
    }
    annotations = static_cast<IAccPropServices*>(service);
    VARIANT polite{};
    polite.vt = VT_I4;
    polite.lVal = kPolite;
    annotations->SetHwndProp(statusLine, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, kLiveSettingProperty, polite);
}

void ForgetLiveRegion(HWND statusLine) {
    if (annotations == nullptr) return;
    MSAAPROPID property = kLiveSettingProperty;
    annotations->ClearHwndProps(statusLine, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, &property, 1);
    annotations->Release();
    annotations = nullptr;
}

std::wstring TextOf(HWND window) {
    std::wstring text(static_cast<size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<size_t>(::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

LRESULT CALLBACK StatusLineProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id, DWORD_PTR) {
    if (message == WM_SETTEXT && lParam != 0) {
        // The same text again (a layout pass sets it anew) is no news.
        const bool changed = TextOf(control) != reinterpret_cast<const wchar_t*>(lParam);
        const LRESULT result = CommonControls().defSubclassProc(control, message, wParam, lParam);
        if (changed) {
            MarkAsLiveRegion(control);
            ::NotifyWinEvent(EVENT_OBJECT_LIVEREGIONCHANGED, control, OBJID_CLIENT, CHILDID_SELF);
        }
        return result;
    }
    if (message == WM_NCDESTROY) {
        ForgetLiveRegion(control);
        CommonControls().removeWindowSubclass(control, StatusLineProc, id);
    }
    return CommonControls().defSubclassProc(control, message, wParam, lParam);
}

}  // namespace

void AnnounceStatusChanges(HWND statusLine) {
    CommonControls().setWindowSubclass(statusLine, StatusLineProc, kSubclassId, 0);
}

}  // namespace kavoru
