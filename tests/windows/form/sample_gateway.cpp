#include "form/sample_gateway.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "config/json_reader.h"
#include "config/json_writer.h"
#include "support/test_support.h"

namespace kavoru::test {
namespace {

std::wstring SamplePresetPath() { return WindowsPathFromUnix(TestEnvironment("KAVORU_SAMPLE_PRESET")); }

// The one place that knows how the program is found and pointed at its data: the build's copy,
// and its test-only data folder variable.
ProcessResult RunSampleGatewayRead(const GatewayMachine& machine) {
    const std::wstring folder = MakeScratchFolder(L"form-gateway");
    const std::wstring program = folder + L"\\kavoru-gateway.exe";
    const std::wstring data = folder + L"\\data";
    std::filesystem::copy_file(WindowsPathFromUnix(TestEnvironment("KAVORU_GATEWAY_EXE")), program);
    if (machine.preset) std::filesystem::copy_file(SamplePresetPath(), folder + L"\\installation-preset.json");
    if (machine.storedConfiguration) {
        WriteFileBytes(data + L"\\gateway-config.json", SerializeJson(*machine.storedConfiguration));
    }
    return RunProcess(program, {L"--installer-config-read"}, {{L"KAVORU_GATEWAY_DATA_DIR", data}});
}

}  // namespace

JsonValue ReadSampleGateway(const GatewayMachine& machine) {
    const ProcessResult run = RunSampleGatewayRead(machine);
    EXPECT_EQ(run.exitCode, 0u) << run.standardOutput << run.standardError;
    return ParseGatewayResponse(run.standardOutput);
}

ConfigSnapshot SampleGatewaySnapshot(const GatewayMachine& machine) {
    ConfigSnapshot snapshot;
    BuildSnapshot(snapshot, ReadSampleGateway(machine));
    return snapshot;
}

JsonValue StoredConfiguration(const JsonValue& config, const std::optional<std::string>& adminName) {
    JsonValue document = MakeObject();
    MemberOrInsert(document, "formatVersion") = MakeInteger(1);
    MemberOrInsert(document, "config") = config;
    MemberOrInsert(document, "installationPresetApplied") = MakeBoolean(true);
    if (adminName) {
        const JsonValue preset = ParseGatewayResponse(ReadFileBytes(SamplePresetPath()));
        JsonValue& admin = MemberOrInsert(document, "admin");
        admin = MakeObject();
        MemberOrInsert(admin, "username") = MakeString(*adminName);
        MemberOrInsert(admin, "credential") = Member(Member(preset, "administrator"), "credential");
    }
    return document;
}

const SampleAnswers& SharedSampleAnswers() {
    static const SampleAnswers answers = [] {
        SampleAnswers read;
        read.newWithPreset = SampleGatewaySnapshot({});
        read.newWithoutPreset = SampleGatewaySnapshot({.preset = false});
        JsonValue config = Member(read.newWithPreset.response, "config");
        MemberOrInsert(config, "gatewayName") = MakeString("车间网关-7");
        MemberOrInsert(config, "rendezvousServer") = MakeString("rendezvous.kavoru.example");
        MemberOrInsert(config, "relayServer") = MakeString("relay.kavoru.example");
        MemberOrInsert(config, "apiServer") = MakeString("api.kavoru.example");
        MemberOrInsert(config, "directAccessPort") = MakeInteger(24000);
        read.upgrade = SampleGatewaySnapshot({.storedConfiguration = StoredConfiguration(config, "运维")});
        return read;
    }();
    return answers;
}

}  // namespace kavoru::test
