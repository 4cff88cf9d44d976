#pragma once
// The installer window's state record and the window objects every part of the window shares.
// One window per process, so these are process-wide singletons, touched only on the UI thread
// except where a field says otherwise.
#include <windows.h>

#include <atomic>
#include <optional>
#include <string>

#include "config/config_snapshot.h"
#include "transaction/install_worker.h"

namespace kavoru {

struct InstallerUiState {
    std::atomic<bool> busy{false};  // written only on the UI thread, by exchange
    bool finished = false;
    bool succeeded = false;
    bool configRead = false;
    bool configCheckFailed = false;
    std::atomic<bool> configApplied{false};  // set by the install worker
    bool optionsExpanded = false;
    bool logExpanded = false;
    bool adminPageOpened = false;
    int scrollOffset = 0;    // pixels
    int animationFrame = 0;  // 0..79
    std::wstring logText;
    std::wstring statusText;
    // The transcript of the last operation, set by its worker once it has made one.
    RunTranscript transcript;
    // The serialized change request; may carry the new administrator password. Written on the
    // UI thread before the install worker starts, wiped by the worker at its end and again when
    // the window is destroyed.
    std::string pendingConfigPatch;
    // The signer of the installer's own valid signature, once the check has answered.
    std::optional<std::wstring> verifiedSigner;
};

// The fixed controls and window objects of the installer window (null until created).
struct WindowControls {
    HWND mainWindow = nullptr;
    HWND contentWindow = nullptr;
    HWND titleLabel = nullptr;
    HWND subtitleLabel = nullptr;
    HWND statusLabel = nullptr;
    HWND locationCaption = nullptr;
    HWND locationPath = nullptr;
    HWND changeButton = nullptr;    // 104
    HWND primaryButton = nullptr;   // 100
    HWND optionsToggle = nullptr;   // 102
    HWND logToggle = nullptr;       // 103
    HWND directoryLabel = nullptr;
    HWND directoryEdit = nullptr;   // 110
    HWND browseButton = nullptr;    // 105
    HWND directoryHint = nullptr;
    HWND logCaption = nullptr;
    HWND copyLogButton = nullptr;   // 106
    HWND logEdit = nullptr;         // 111
    bool logViewCrLf = false;       // the log view is given CR LF line ends (log_view.h)
    HWND cancelButton = nullptr;    // 101
    HFONT bodyFont = nullptr;
    HFONT titleFont = nullptr;
    HFONT smallFont = nullptr;
    HFONT sectionFont = nullptr;
    HBRUSH footerBrush = nullptr;
    HBRUSH infoBrush = nullptr;
    HBRUSH pageBrush = nullptr;
    HICON appIcon = nullptr;
    HICON folderIcon = nullptr;
    int dpi = 96;
};

// Layout values of the current layout: DIP except footerTop (pixels).
struct LayoutValues {
    int contentHeight = 0;  // DIP
    int logTop = 0;         // DIP
    int footerTop = 0;      // pixels: the content window's height
};

InstallerUiState& UiState();
WindowControls& Controls();
LayoutValues& Layout();
// The one configuration snapshot the window owns.
ConfigSnapshot& WindowSnapshot();

// MulDiv(value, dpi, 96) with the current DPI.
int Scale(int dip);

}  // namespace kavoru
