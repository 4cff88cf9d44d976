#include "ui/config_form.h"

#include "app/failure.h"

namespace kavoru {

std::wstring ReadControlText(HWND) { return {}; }
JsonValue ReadFormSettings(const ConfigSnapshot&) { Fail("Configuration form is not available in this build"); }
void ReadConfigForm(const ConfigSnapshot&, std::string&) { Fail("Configuration form is not available in this build"); }

}  // namespace kavoru
