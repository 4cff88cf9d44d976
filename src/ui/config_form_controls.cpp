#include "ui/config_form.h"

namespace kavoru {

ConfigFormControls& FormControls() {
    static ConfigFormControls controls;
    return controls;
}

void CreateConfigForm(HWND, HINSTANCE, SUBCLASSPROC) {}
void EnableFormControls(bool, const ConfigSnapshot&) {}
void HideFormControls() {}
void ClearPasswordFields() {}

}  // namespace kavoru
