#include "installation_preset.h"

#include <stdexcept>

#include "config/json_reader.h"
#include "gateway_store.h"

namespace kavoru::gateway {
namespace {

// A preset is small; anything larger is not one of ours.
constexpr std::size_t kMaximumPresetBytes = 64 * 1024;

}  // namespace

std::optional<JsonValue> LoadInstallationPreset(std::vector<std::string>& notes) {
    try {
        const std::optional<std::string> bytes =
            ReadFileIfPresent(ProgramDirectory() + L"\\" + kPresetFileName, kMaximumPresetBytes);
        if (!bytes) {
            notes.push_back("安装包未携带预置参数。");
            return std::nullopt;
        }
        JsonValue preset = ParseGatewayResponse(*bytes);
        CheckInstallationPreset(preset);
        return preset;
    } catch (const std::runtime_error& failure) {
        throw InvalidPresetError(std::string("Installation preset is invalid: ") + failure.what());
    }
}

}  // namespace kavoru::gateway
