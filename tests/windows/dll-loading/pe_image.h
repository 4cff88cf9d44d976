#pragma once
// What the Windows loader reads from an executable before its code runs: the DLLs it imports
// (at load time and delay-loaded) and the dependent-load flag of its load configuration. Works on
// the file's bytes, so it checks any PE32+ file without loading it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kavoru::test {

struct PeImports {
    std::vector<std::string> loadTime;  // import directory, as written in the file
    std::vector<std::string> delayed;   // delay-load directory
    std::optional<uint16_t> dependentLoadFlags;  // none without a load configuration covering it
};

// Throws std::runtime_error for anything that is not a well-formed PE32+ file.
PeImports ReadPeImports(const std::string& bytes);

}  // namespace kavoru::test
