#include "ui/config_form.h"

namespace kavoru {

void PopulateForm(const ConfigSnapshot&) {}
void FillAdapterSelector(HWND, std::vector<JsonValue>&, const ConfigSnapshot&, const JsonValue&, bool, bool) {}

}  // namespace kavoru
