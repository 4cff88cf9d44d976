#include "ui/common_controls_activation.h"

#include "core/failure.h"
#include "resources/manifest_resources.h"

namespace kavoru {
namespace {

win::UniqueActivationContext CreateCommonControlsContext(HINSTANCE instance) {
    ACTCTXW request{};
    request.cbSize = sizeof(request);
    request.dwFlags = ACTCTX_FLAG_HMODULE_VALID | ACTCTX_FLAG_RESOURCE_NAME_VALID;
    request.hModule = instance;
    request.lpResourceName = MAKEINTRESOURCEW(KAVORU_COMMON_CONTROLS_MANIFEST_ID);
    HANDLE context = ::CreateActCtxW(&request);
    if (context == INVALID_HANDLE_VALUE) RaiseWindowsError("Create Common Controls activation context");
    return win::UniqueActivationContext(context);
}

}  // namespace

CommonControlsActivation::CommonControlsActivation(HINSTANCE instance)
    : context_(CreateCommonControlsContext(instance)), active_(context_.get()) {
    if (!active_.active()) RaiseWindowsError("Activate Common Controls activation context");
}

}  // namespace kavoru
