#pragma once
// The gateway configuration form: its controls (created once, gateway role only, not when
// uninstalling), filling them from the snapshot, and reading them back into a change request.
#include <windows.h>
#include <commctrl.h>

#include <string>
#include <string_view>
#include <vector>

#include "config/config_snapshot.h"
#include "config/json_value.h"

namespace kavoru {

struct ConfigFormControls {
    HWND modeLabel = nullptr;
    HWND warningsLabel = nullptr;
    HWND basicHeader = nullptr;
    HWND adminHeader = nullptr;
    HWND fieldLabels[5] = {};  // "网关名称", "中心服务器", "直连端口", "上联网卡", "设备网卡"
    HWND gatewayNameEdit = nullptr;   // 2001
    HWND serverEdit = nullptr;        // 2002
    HWND directPortEdit = nullptr;    // 2003
    HWND uplinkCombo = nullptr;       // 2004
    HWND deviceCombo = nullptr;       // 2005
    HWND adminUserLabel = nullptr;
    HWND adminUserEdit = nullptr;     // 2009
    HWND passwordLabel = nullptr;
    HWND adminPasswordEdit = nullptr; // 2010
    HWND confirmLabel = nullptr;
    HWND confirmPasswordEdit = nullptr; // 2011
    HWND adminNoteLabel = nullptr;
    HWND remoteDesktopCheck = nullptr;  // 2012
    HWND fileAccessCheck = nullptr;     // 2013
    HWND advancedToggle = nullptr;      // 2014
    HWND serverKeyLabel = nullptr;
    HWND serverKeyEdit = nullptr;       // 2015
    HWND uplinkDnsLabel = nullptr;
    HWND uplinkDnsEdit = nullptr;       // 2016

    std::vector<HWND> formInputs;
    std::vector<HWND> formLabels;
    std::vector<HWND> passwordRows;
    std::vector<HWND> advancedRows;
    std::vector<JsonValue> uplinkSelections;
    std::vector<JsonValue> deviceSelections;
};

// Empty (all null, lists empty) unless CreateConfigForm ran.
ConfigFormControls& FormControls();

// Creates the 28 controls on `content` in their fixed order and installs `hoverProc` (subclass
// id 1) on every input. Raises the creation failure texts.
void CreateConfigForm(HWND content, HINSTANCE instance, SUBCLASSPROC hoverProc);
// Fills the form from the snapshot; throws the accessor texts on a malformed snapshot.
void PopulateForm(const ConfigSnapshot& snapshot);
void FillAdapterSelector(HWND combo, std::vector<JsonValue>& selections, const ConfigSnapshot& snapshot,
                         const JsonValue& current, bool uplink, bool autoDetect);
// Enables or disables every input, then keeps adminUserEdit off unless a new administrator is
// needed and serverEdit off while the preset applies.
void EnableFormControls(bool enable, const ConfigSnapshot& snapshot);
void HideFormControls();
// Empties both password edits, each only if it exists.
void ClearPasswordFields();

// "Gateway configuration field is too long" beyond 4096 characters.
std::wstring ReadControlText(HWND control);
JsonValue ReadFormSettings(const ConfigSnapshot& snapshot);
// Reads and checks the form; on success replaces (after wiping) `pendingConfigPatch` with the
// serialized change request. Every password buffer is wiped on every exit.
void ReadConfigForm(const ConfigSnapshot& snapshot, std::string& pendingConfigPatch);
// The field a failed check of ReadConfigForm names by its message (the port, the password, its
// confirmation), as a member of the form's controls; null for any other message. The focus goes
// there after the failure, so the user corrects that field where the form stands.
HWND ConfigFormControls::*FieldNamedByCheckFailure(std::string_view message);

}  // namespace kavoru
