#pragma once
// Owners for COM interface pointers and BSTRs, so every pointer the shell hands out is released
// on every path, failures included.
#include <windows.h>
#include <oleauto.h>

#include <utility>

#include "core/system_libraries.h"

namespace kavoru::win {

template <typename Interface>
class UniqueCom {
public:
    UniqueCom() = default;
    UniqueCom(UniqueCom&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
    UniqueCom& operator=(UniqueCom&& other) noexcept {
        if (this != &other) { reset(); pointer_ = std::exchange(other.pointer_, nullptr); }
        return *this;
    }
    UniqueCom(const UniqueCom&) = delete;
    UniqueCom& operator=(const UniqueCom&) = delete;
    ~UniqueCom() { reset(); }

    Interface* get() const { return pointer_; }
    Interface* operator->() const { return pointer_; }
    explicit operator bool() const { return pointer_ != nullptr; }
    Interface** receive() { reset(); return &pointer_; }
    void** receiveVoid() { return reinterpret_cast<void**>(receive()); }
    void reset() {
        if (pointer_ != nullptr) std::exchange(pointer_, nullptr)->Release();
    }

private:
    Interface* pointer_ = nullptr;
};

class UniqueBstr {
public:
    UniqueBstr() = default;
    explicit UniqueBstr(const wchar_t* text) : text_(OleAut32().allocString(text)) {}
    UniqueBstr(UniqueBstr&& other) noexcept : text_(std::exchange(other.text_, nullptr)) {}
    UniqueBstr& operator=(UniqueBstr&& other) noexcept {
        if (this != &other) { reset(); text_ = std::exchange(other.text_, nullptr); }
        return *this;
    }
    UniqueBstr(const UniqueBstr&) = delete;
    UniqueBstr& operator=(const UniqueBstr&) = delete;
    ~UniqueBstr() { reset(); }

    BSTR get() const { return text_; }
    explicit operator bool() const { return text_ != nullptr; }
    void reset() {
        if (text_ != nullptr) OleAut32().freeString(std::exchange(text_, nullptr));
    }

private:
    BSTR text_ = nullptr;
};

}  // namespace kavoru::win
