#include "read_response.h"

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "config/json_writer.h"

namespace kavoru::gateway {
namespace {

// Lists a person can still choose from. A machine with more is shown in part, with a note.
constexpr std::size_t kMaximumAdapters = 64;
constexpr std::size_t kMaximumAddresses = 32;
constexpr std::size_t kMaximumWarnings = 32;

// The installer refuses an answer above 262,144 bytes. The counts above keep an ordinary answer
// far below it, but an adapter's name and identifier come from the system with no length we can
// rely on (and a control character is escaped into six bytes), so the list is also cut by size:
// the whole answer, line end included, stays within this many bytes.
constexpr std::size_t kMaximumAnswerBytes = 256 * 1024;
// Room held back for the list's own notes, which are written after the list is measured.
constexpr std::size_t kListNoteReserveBytes = 1024;

bool AdapterPresent(const GatewayState& state, const std::string& stableId) {
    return std::any_of(state.adapters.begin(), state.adapters.end(),
                       [&](const NetworkAdapter& adapter) { return adapter.stableId == stableId; });
}

// A configured adapter that is gone now: the form will show it as "原配置", the note says why.
bool SelectionMissing(const GatewayState& state, const JsonValue& config, const char* key) {
    const std::string stableId = AsText(Member(Member(config, key), "stableId"));
    return !stableId.empty() && !AdapterPresent(state, stableId);
}

// The adapters in order while they fit in `budget` bytes of serialized list.
JsonValue AdapterList(const GatewayState& state, std::size_t budget, std::vector<std::string>& warnings) {
    JsonValue list = MakeArray();
    std::size_t used = 2;  // "[]"
    bool addressesCut = false;
    bool sizeCut = false;
    for (const NetworkAdapter& adapter : state.adapters) {
        if (list.items.size() == kMaximumAdapters) {
            warnings.push_back("网卡数量超过64个，只列出前64个。");
            break;
        }
        JsonValue entry = MakeObject();
        MemberOrInsert(entry, "stableId") = MakeString(adapter.stableId);
        MemberOrInsert(entry, "name") = MakeString(adapter.name);
        MemberOrInsert(entry, "mac") = MakeString(adapter.mac);
        MemberOrInsert(entry, "up") = MakeBoolean(adapter.up);
        JsonValue addresses = MakeArray();
        for (const std::string& address : adapter.ipv4) {
            if (addresses.items.size() == kMaximumAddresses) {
                addressesCut = true;
                break;
            }
            JsonValue item = MakeObject();
            MemberOrInsert(item, "address") = MakeString(address);
            addresses.items.push_back(std::move(item));
        }
        MemberOrInsert(entry, "ipv4") = std::move(addresses);
        const std::size_t entryBytes = SerializeJson(entry).size() + (list.items.empty() ? 0 : 1);
        if (used + entryBytes > budget) {
            sizeCut = true;
            break;
        }
        used += entryBytes;
        list.items.push_back(std::move(entry));
    }
    if (addressesCut) warnings.push_back("部分网卡的IPv4地址超过32个，只列出前32个。");
    if (sizeCut) warnings.push_back("网卡信息过多，只列出前" + std::to_string(list.items.size()) + "个网卡。");
    return list;
}

JsonValue WarningList(const std::vector<std::string>& warnings) {
    JsonValue list = MakeArray();
    for (const std::string& warning : warnings) {
        if (list.items.size() == kMaximumWarnings) break;
        list.items.push_back(MakeString(warning));
    }
    return list;
}

}  // namespace

JsonValue BuildReadResponse(const GatewayState& state) {
    const JsonValue& config = Member(state.stored, "config");
    std::vector<std::string> warnings = state.notes;

    JsonValue response = MakeObject();
    MemberOrInsert(response, "version") = MakeInteger(1);
    MemberOrInsert(response, "ok") = MakeBoolean(true);
    MemberOrInsert(response, "mode") = MakeString(state.configured ? "upgrade" : "new");
    MemberOrInsert(response, "snapshotFingerprint") = MakeString(state.fingerprint);

    const auto admin = state.stored.members.find("admin");
    const bool hasAdmin = admin != state.stored.members.end();
    MemberOrInsert(response, "hasAdmin") = MakeBoolean(hasAdmin);
    MemberOrInsert(response, "adminUsername") = MakeString(hasAdmin ? AsText(Member(admin->second, "username")) : "");
    MemberOrInsert(response, "config") = config;

    MemberOrInsert(response, "installationPresetAvailable") = MakeBoolean(state.preset.has_value());
    if (state.preset) {
        MemberOrInsert(response, "installationPresetAdminUsername") =
            Member(Member(*state.preset, "administrator"), "username");
        MemberOrInsert(response, "installationPresetServers") = Member(*state.preset, "servers");
    }

    std::vector<std::string> stateWarnings;
    if (std::none_of(state.adapters.begin(), state.adapters.end(), [](const NetworkAdapter& a) { return a.up; })) {
        stateWarnings.push_back("未检测到已连接的网卡。");
    }
    if (!AsFlag(Member(config, "uplinkAutoDetect")) && SelectionMissing(state, config, "uplink")) {
        stateWarnings.push_back("原上联网卡当前不可用，请重新选择。");
    }
    if (SelectionMissing(state, config, "device")) stateWarnings.push_back("原设备网卡当前不可用，请重新选择。");

    // Everything but the adapter list is measured first; the list gets what is left.
    std::vector<std::string> allButList = warnings;
    allButList.insert(allButList.end(), stateWarnings.begin(), stateWarnings.end());
    MemberOrInsert(response, "nics") = MakeArray();
    MemberOrInsert(response, "warnings") = WarningList(allButList);
    const std::size_t fixedBytes = SerializeJson(response).size() + 1 + kListNoteReserveBytes;
    const std::size_t listBudget = fixedBytes < kMaximumAnswerBytes ? kMaximumAnswerBytes - fixedBytes + 2 : 0;

    MemberOrInsert(response, "nics") = AdapterList(state, listBudget, warnings);
    warnings.insert(warnings.end(), stateWarnings.begin(), stateWarnings.end());
    MemberOrInsert(response, "warnings") = WarningList(warnings);
    // Only stored settings far beyond our own can get here; the installer would refuse the answer.
    if (SerializeJson(response).size() + 1 > kMaximumAnswerBytes) {
        throw std::runtime_error("Gateway read answer exceeds its size limit");
    }
    return response;
}

}  // namespace kavoru::gateway
