#include "ui/installer_ui_state.h"

namespace kavoru {

InstallerUiState& UiState() {
    static InstallerUiState state;
    return state;
}

WindowControls& Controls() {
    static WindowControls controls;
    return controls;
}

LayoutValues& Layout() {
    static LayoutValues values;
    return values;
}

ConfigSnapshot& WindowSnapshot() {
    static ConfigSnapshot snapshot;
    return snapshot;
}

int Scale(int dip) { return ::MulDiv(dip, Controls().dpi, 96); }

}  // namespace kavoru
