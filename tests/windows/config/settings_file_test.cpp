// The settings file of an unattended installation: every refusal names the setting and the rule,
// in the form's order; what is accepted lands in the configuration the way the form would put it.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "config/config_fixtures.h"
#include "config/settings_file.h"

namespace kavoru {
namespace {

using testing::ValidReadResponse;

std::string RefusalOf(const std::string& bytes) {
    try {
        ParseSettingsFile(bytes);
    } catch (const std::runtime_error& failure) {
        return failure.what();
    }
    return "(accepted)";
}

TEST(SettingsFile, RefusesWithTheSettingAndTheRule) {
    const struct {
        std::string bytes;
        std::string refusal;
    } cases[] = {
        {"{\"gatewayName\": ", "Settings file is not valid JSON: "},
        {"[1]", "Settings file must hold a JSON object"},
        {"{\"adminPassword\": \"x\"}", "Settings file: \"adminPassword\" is not a setting the installer applies"},
        {"{\"relayServer\": \"r\"}", "Settings file: \"relayServer\" is not a setting the installer applies"},
        {"{\"gatewayName\": 7}", "Settings file: \"gatewayName\" must be a string"},
        {"{\"gatewayName\": \"" + std::string(4097, 'n') + "\"}",
         "Settings file: \"gatewayName\" is longer than 4096 characters"},
        {"{\"directAccessPort\": \"1024\"}", "Settings file: \"directAccessPort\" must be an integer"},
        {"{\"directAccessPort\": 1023}",
         "Settings file: \"directAccessPort\" must be from 1024 to 65535 and not the local management port 20709"},
        {"{\"directAccessPort\": 65536}",
         "Settings file: \"directAccessPort\" must be from 1024 to 65535 and not the local management port 20709"},
        {"{\"directAccessPort\": 20709}",
         "Settings file: \"directAccessPort\" must be from 1024 to 65535 and not the local management port 20709"},
        {"{\"fileAccessEnabled\": 1}", "Settings file: \"fileAccessEnabled\" must be true or false"},
        {"{\"device\": null}", "Settings file: \"device\" must be a string"},
        {"{\"uplinkAutoDetect\": true, \"uplink\": \"Wi-Fi\"}",
         "Settings file: \"uplink\" cannot name an adapter while \"uplinkAutoDetect\" is true"},
        {"{\"uplinkAutoDetect\": false, \"uplink\": \"\"}",
         "Settings file: \"uplink\" must name an adapter while \"uplinkAutoDetect\" is false"},
        // The form's order: the name is checked before the port, whatever the file's order.
        {"{\"directAccessPort\": 1, \"gatewayName\": 1}", "Settings file: \"gatewayName\" must be a string"},
        {"{\"gatewayName\": \"" + std::string(16370, 'n') + "\"}", "Settings file is larger than 16384 bytes"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RefusalOf(c.bytes).substr(0, c.refusal.size()), c.refusal) << c.bytes.substr(0, 80);
    }
}

// A fault of the document speaks of the settings file, never of a gateway response.
TEST(SettingsFile, DocumentFaultsNameTheSettingsFile) {
    const std::string nested17 = std::string(17, '[') + std::string(17, ']');
    const struct {
        std::string bytes;
        const char* fault;
    } cases[] = {
        {"", "Missing value"},
        {"{\"gatewayName\": ", "Missing value"},
        {"{\"gatewayName\": \"g", "Truncated document"},
        {"{\"gatewayName\" \"g\"}", "Unexpected character"},
        {"{\"gatewayName\": g}", "Unexpected character"},
        {"{\"key\": " + nested17 + "}", "Nesting exceeds its limit"},
        {"{\"key\": \"a\", \"key\": \"b\"}", "Duplicate key"},
        {"{\"key\": \"a\" \"gatewayName\": \"b\"}", "Expected \",\" or \"}\" after a member"},
        {"{\"key\": [1 2]}", "Expected \",\" or \"]\" after an item"},
        {"{} {}", "Unexpected data after the document"},
        {"{\"key\": \"\\x\"}", "Invalid JSON escape"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RefusalOf(c.bytes), std::string("Settings file is not valid JSON: ") + c.fault) << c.bytes.substr(0, 80);
    }
}

// A one-line failure stays readable whatever the file holds: a quoted key or value is cut after
// 80 characters (not bytes) and marked.
TEST(SettingsFile, LongQuotedKeysAndValuesAreCut) {
    const std::string longKey(16000, 'k');
    EXPECT_EQ(RefusalOf("{\"" + longKey + "\": 1}"),
              "Settings file: \"" + std::string(80, 'k') + "…\" is not a setting the installer applies");
    std::string chinese;
    for (int i = 0; i < 81; ++i) chinese += "\xE7\xBA\xBF";
    EXPECT_EQ(RefusalOf("{\"" + chinese + "\": 1}"),
              "Settings file: \"" + chinese.substr(0, 80 * 3) + "…\" is not a setting the installer applies");
    EXPECT_EQ(RefusalOf("{\"" + std::string(80, 'k') + "\": 1}"),
              "Settings file: \"" + std::string(80, 'k') + "\" is not a setting the installer applies");

    ConfigSnapshot snapshot;
    BuildSnapshot(snapshot, ValidReadResponse());
    const JsonValue unchanged = ApplyPresetServers(snapshot, Member(snapshot.response, "config"));
    try {
        ApplySettingsFile(snapshot, unchanged, ParseSettingsFile("{\"device\": \"" + std::string(4000, 'd') + "\"}"));
        ADD_FAILURE() << "an adapter of 4000 characters was found";
    } catch (const std::runtime_error& failure) {
        EXPECT_EQ(std::string(failure.what()), "Settings file: \"device\" names no network adapter of this computer: \"" +
                                                   std::string(80, 'd') + "…\"");
    }
}

TEST(SettingsFile, AcceptsEverySettingAndAByteOrderMark) {
    const JsonValue settings = ParseSettingsFile(
        "\xEF\xBB\xBF{\"gatewayName\": \"\xE7\xBA\xBF-8\", \"rendezvousServer\": \"rv\", \"key\": \"k\", "
        "\"uplinkDnsServer\": \"\", \"directAccessPort\": 65535, \"uplinkAutoDetect\": false, \"uplink\": \"Wi-Fi\", "
        "\"device\": \"\", \"remoteAccessEnabled\": true, \"fileAccessEnabled\": false}");
    EXPECT_EQ(settings.members.size(), 10u);
    EXPECT_EQ(RefusalOf("{}"), "(accepted)");
    // 4096 characters outside ASCII are more bytes, not more characters.
    EXPECT_EQ(RefusalOf("{\"key\": \"" + [] {
                  std::string text;
                  for (int i = 0; i < 4096; ++i) text += "\xE7\xBA\xBF";
                  return text;
              }() + "\"}"),
              "(accepted)");
}

TEST(SettingsFile, AdaptersAreFoundByNameAndAddress) {
    ConfigSnapshot snapshot;
    BuildSnapshot(snapshot, ValidReadResponse());
    const JsonValue unchanged = ApplyPresetServers(snapshot, Member(snapshot.response, "config"));

    // The name alone picks the adapter's first address; an address picks that one.
    JsonValue edited = ApplySettingsFile(snapshot, unchanged, ParseSettingsFile("{\"uplink\": \"\xE4\xBB\xA5\xE5\xA4\xAA\xE7\xBD\x91\"}"));
    EXPECT_EQ(AsText(Member(Member(edited, "uplink"), "sourceIpv4")), "192.168.1.10");
    EXPECT_FALSE(AsFlag(Member(edited, "uplinkAutoDetect")));
    edited = ApplySettingsFile(snapshot, unchanged,
                               ParseSettingsFile("{\"uplink\": \"\xE4\xBB\xA5\xE5\xA4\xAA\xE7\xBD\x91 \xC2\xB7 10.0.0.2\"}"));
    EXPECT_EQ(AsText(Member(Member(edited, "uplink"), "stableId")), "{A}");
    EXPECT_EQ(AsText(Member(Member(edited, "uplink"), "sourceIpv4")), "10.0.0.2");

    // "" is the first entry of each list; settings the file leaves out stay as they were.
    edited = ApplySettingsFile(snapshot, unchanged, ParseSettingsFile("{\"device\": \"\", \"gatewayName\": \"g\"}"));
    EXPECT_TRUE(Equals(Member(edited, "device"), EmptyAdapterSelection()));
    EXPECT_EQ(AsText(Member(edited, "gatewayName")), "g");
    EXPECT_TRUE(Equals(Member(edited, "uplink"), Member(unchanged, "uplink")));
    EXPECT_EQ(AsText(Member(edited, "rendezvousServer")), "rv.example") << "the preset's server stays";

    for (const char* missing : {"{\"device\": \"Ethernet 9\"}", "{\"uplink\": \"Wi-Fi \xC2\xB7 10.9.9.9\"}"}) {
        try {
            ApplySettingsFile(snapshot, unchanged, ParseSettingsFile(missing));
            ADD_FAILURE() << missing << " was accepted";
        } catch (const std::runtime_error& failure) {
            EXPECT_NE(std::string(failure.what()).find("names no network adapter of this computer"), std::string::npos)
                << failure.what();
        }
    }
}

}  // namespace
}  // namespace kavoru
