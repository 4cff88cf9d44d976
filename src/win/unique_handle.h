#pragma once
// Move-only owners for the Windows resources the installer holds. Every handle has exactly one
// owner; releasing happens in the destructor so failure paths close what they opened.
#include <windows.h>

#include <utility>

namespace kavoru::win {

// Owns a kernel handle. Both null and INVALID_HANDLE_VALUE count as "no handle", because the
// Windows API uses either depending on the call.
class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    ~UniqueHandle() { reset(); }

    static bool IsValid(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }
    bool valid() const { return IsValid(handle_); }
    explicit operator bool() const { return valid(); }
    HANDLE get() const { return handle_; }
    HANDLE* receive() { reset(); return &handle_; }
    HANDLE release() { return std::exchange(handle_, nullptr); }
    void reset(HANDLE handle = nullptr) {
        HANDLE old = std::exchange(handle_, handle);
        if (IsValid(old)) ::CloseHandle(old);
    }

private:
    HANDLE handle_ = nullptr;
};

// Owns a module loaded with LoadLibrary*.
class UniqueModule {
public:
    UniqueModule() = default;
    explicit UniqueModule(HMODULE module) : module_(module) {}
    UniqueModule(UniqueModule&& other) noexcept : module_(std::exchange(other.module_, nullptr)) {}
    UniqueModule& operator=(UniqueModule&& other) noexcept {
        if (this != &other) { reset(); module_ = std::exchange(other.module_, nullptr); }
        return *this;
    }
    UniqueModule(const UniqueModule&) = delete;
    UniqueModule& operator=(const UniqueModule&) = delete;
    ~UniqueModule() { reset(); }

    HMODULE get() const { return module_; }
    explicit operator bool() const { return module_ != nullptr; }
    void reset() {
        if (module_ != nullptr) ::FreeLibrary(std::exchange(module_, nullptr));
    }

private:
    HMODULE module_ = nullptr;
};

// Owns memory the system allocated with LocalAlloc (security descriptors, SID strings,
// CommandLineToArgvW results).
template <typename T>
class UniqueLocal {
public:
    UniqueLocal() = default;
    explicit UniqueLocal(T pointer) : pointer_(pointer) {}
    UniqueLocal(UniqueLocal&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
    UniqueLocal& operator=(UniqueLocal&& other) noexcept {
        if (this != &other) { reset(); pointer_ = std::exchange(other.pointer_, nullptr); }
        return *this;
    }
    UniqueLocal(const UniqueLocal&) = delete;
    UniqueLocal& operator=(const UniqueLocal&) = delete;
    ~UniqueLocal() { reset(); }

    T get() const { return pointer_; }
    T* receive() { reset(); return &pointer_; }
    explicit operator bool() const { return pointer_ != nullptr; }
    void reset() {
        if (pointer_ != nullptr) ::LocalFree(reinterpret_cast<HLOCAL>(std::exchange(pointer_, nullptr)));
    }

private:
    T pointer_ = nullptr;
};

// Owns an activation context handle.
class UniqueActivationContext {
public:
    UniqueActivationContext() = default;
    explicit UniqueActivationContext(HANDLE context) : context_(context) {}
    UniqueActivationContext(UniqueActivationContext&& other) noexcept
        : context_(std::exchange(other.context_, INVALID_HANDLE_VALUE)) {}
    UniqueActivationContext& operator=(UniqueActivationContext&&) = delete;
    UniqueActivationContext(const UniqueActivationContext&) = delete;
    UniqueActivationContext& operator=(const UniqueActivationContext&) = delete;
    ~UniqueActivationContext() {
        if (context_ != INVALID_HANDLE_VALUE) ::ReleaseActCtx(context_);
    }
    HANDLE get() const { return context_; }

private:
    HANDLE context_ = INVALID_HANDLE_VALUE;
};

// Keeps an activation context active on the constructing thread until destroyed (on that thread).
class ActivationScope {
public:
    // False from active() when the context could not be activated; the thread's last error says why.
    explicit ActivationScope(HANDLE context) : active_(::ActivateActCtx(context, &cookie_) != FALSE) {}
    ActivationScope(const ActivationScope&) = delete;
    ActivationScope& operator=(const ActivationScope&) = delete;
    ~ActivationScope() {
        if (active_) ::DeactivateActCtx(0, cookie_);
    }
    bool active() const { return active_; }

private:
    ULONG_PTR cookie_ = 0;
    bool active_;
};

}  // namespace kavoru::win
