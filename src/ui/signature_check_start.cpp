#include "ui/signature_check_start.h"

#include <memory>
#include <optional>
#include <string>
#include <exception>

#include "core/detached_thread.h"
#include "core/window_messages.h"
#include "ui/installer_texts.h"
#include "ui/installer_ui_state.h"
#include "ui/window_seams.h"

namespace kavoru {

void StartSignatureCheck(HWND window) {
    try {
        StartDetachedThread([window, check = Seams().verifiedSigner] {
            std::optional<std::wstring> signer = check();
            std::unique_ptr<std::wstring> payload;
            if (signer) payload = std::make_unique<std::wstring>(std::move(*signer));
            PostOwnedPayloadUntilDelivered(window, WM_APP_SIGNATURE_CHECKED, 0, std::move(payload));
        });
    } catch (const std::exception&) {
        // The footer keeps saying what is true of every build: not shown as signed.
    }
}

void OnSignatureChecked(LPARAM lParam) {
    const std::unique_ptr<std::wstring> signer = AdoptPayload<std::wstring>(lParam);
    UiState().verifiedSigner = signer ? std::optional<std::wstring>(*signer) : std::nullopt;
    const WindowControls& c = Controls();
    RECT band{};
    ::GetClientRect(c.mainWindow, &band);
    band.top = Layout().footerTop;
    ::InvalidateRect(c.mainWindow, &band, FALSE);
}

}  // namespace kavoru
