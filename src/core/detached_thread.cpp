#include "core/detached_thread.h"

#include <windows.h>

#include <exception>
#include <memory>

#include "core/failure.h"

namespace kavoru {
namespace {

DWORD WINAPI RunWork(void* parameter) {
    const std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(parameter));
    try {
        (*work)();
    } catch (...) {
        std::terminate();
    }
    return 0;
}

}  // namespace

void StartDetachedThread(std::function<void()> work) {
    auto owned = std::make_unique<std::function<void()>>(std::move(work));
    HANDLE thread = ::CreateThread(nullptr, 0, &RunWork, owned.get(), 0, nullptr);
    if (thread == nullptr) RaiseWindowsError("Start a worker thread");
    owned.release();  // the thread owns it now
    ::CloseHandle(thread);
}

}  // namespace kavoru
