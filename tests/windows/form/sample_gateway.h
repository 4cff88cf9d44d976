#pragma once
// Real answers of the sample gateway program for the form tests: the program is copied into a
// private folder, given (or not) the package's sample preset and a stored configuration, and
// asked "--installer-config-read" as the inspection asks it.
#include <optional>
#include <string>

#include "config/config_snapshot.h"
#include "config/json_value.h"

namespace kavoru::test {

struct GatewayMachine {
    bool preset = true;  // the sample preset lies beside the program
    // The program's own configuration file (its presence makes the read an upgrade).
    std::optional<JsonValue> storedConfiguration;
};

// The parsed read response. Fails the calling test when the program does not answer with exit 0.
JsonValue ReadSampleGateway(const GatewayMachine& machine);

// The snapshot the window would build from that answer.
ConfigSnapshot SampleGatewaySnapshot(const GatewayMachine& machine);

// A stored configuration file holding `config` and, when `adminName` is given, an administrator
// with the sample preset's credential (the program checks its form, not who made it).
JsonValue StoredConfiguration(const JsonValue& config, const std::optional<std::string>& adminName);

// The answers most tests start from, read once per test program (each read is a process start).
struct SampleAnswers {
    ConfigSnapshot newWithPreset;     // what this build's inspection always sees
    ConfigSnapshot newWithoutPreset;  // asks for a new administrator
    ConfigSnapshot upgrade;           // stored settings and the administrator "运维"
};
const SampleAnswers& SharedSampleAnswers();

}  // namespace kavoru::test
