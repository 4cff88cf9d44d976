#include "package/windows_decompressor.h"

#include "core/failure.h"

namespace kavoru {

WindowsDecompressor::WindowsDecompressor(DWORD algorithm) {
    library_ = win::UniqueModule(::LoadLibraryExW(L"cabinet.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
    if (!library_) RaiseWindowsError("Load Windows system decompressor");
    auto create = reinterpret_cast<CreateFn>(reinterpret_cast<void*>(::GetProcAddress(library_.get(), "CreateDecompressor")));
    decompress_ = reinterpret_cast<DecompressFn>(reinterpret_cast<void*>(::GetProcAddress(library_.get(), "Decompress")));
    close_ = reinterpret_cast<CloseFn>(reinterpret_cast<void*>(::GetProcAddress(library_.get(), "CloseDecompressor")));
    if (create == nullptr || decompress_ == nullptr || close_ == nullptr) {
        library_.reset();
        Fail("Windows decompressor API unavailable");
    }
    if (!create(algorithm, nullptr, &handle_)) {
        const DWORD error = ::GetLastError();
        handle_ = nullptr;
        library_.reset();
        RaiseWindowsErrorCode(error, "Create Windows decompressor");
    }
}

WindowsDecompressor::~WindowsDecompressor() {
    if (handle_ != nullptr) close_(handle_);
}

bool WindowsDecompressor::Decompress(std::span<const uint8_t> compressed, std::span<uint8_t> out) {
    SIZE_T produced = 0;
    return decompress_(handle_, compressed.data(), compressed.size(), out.data(), out.size(), &produced) &&
           produced == out.size();
}

}  // namespace kavoru
