#pragma once
// Searching the whole readable memory of this process for a secret, without the search itself
// holding the secret in the clear: the secret is kept masked and unmasked one byte at a time
// while comparing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kavoru::test {

class MaskedSecret {
public:
    // A password made at run time from letters, digits and CJK characters (no character the
    // JSON writer escapes), so neither the test program's image nor a literal holds it.
    static MaskedSecret MakeRandomPassword(size_t characters);

    // The plain text, appended to `out`; the caller wipes it after use.
    void RevealInto(std::wstring& out) const;

    const std::vector<std::uint8_t>& maskedUtf16() const { return utf16_; }
    const std::vector<std::uint8_t>& maskedUtf8() const { return utf8_; }
    // The second half alone: the heap overwrites the start of a block it takes back, so a copy
    // released without wiping keeps only its end.
    const std::vector<std::uint8_t>& maskedUtf16Tail() const { return utf16Tail_; }
    const std::vector<std::uint8_t>& maskedUtf8Tail() const { return utf8Tail_; }

private:
    std::vector<std::uint16_t> maskedCharacters_;
    std::vector<std::uint8_t> utf16_;
    std::vector<std::uint8_t> utf8_;
    std::vector<std::uint8_t> utf16Tail_;
    std::vector<std::uint8_t> utf8Tail_;
};

inline constexpr std::uint8_t kSecretMask = 0xA5;
inline constexpr std::uint16_t kCharacterMask = 0x5A3C;

// Start addresses of every occurrence of the masked bytes (unmasked) in committed readable
// memory of this process, as the system lists it.
std::vector<std::uintptr_t> FindInProcessMemory(const std::vector<std::uint8_t>& masked);

}  // namespace kavoru::test
