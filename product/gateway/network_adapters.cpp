#include "network_adapters.h"

#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>

#include <string>

#include "core/failure.h"
#include "core/text_conversion.h"

namespace kavoru::gateway {
namespace {

// The platform asks for a larger buffer when adapters appear between two calls; a few rounds
// settle any real machine.
constexpr int kListingAttempts = 4;

std::string MacText(const IP_ADAPTER_ADDRESSES& adapter) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (ULONG index = 0; index < adapter.PhysicalAddressLength; ++index) {
        if (index > 0) text.push_back('-');
        text.push_back(kDigits[adapter.PhysicalAddress[index] >> 4]);
        text.push_back(kDigits[adapter.PhysicalAddress[index] & 0x0F]);
    }
    return text;
}

std::string Ipv4Text(const sockaddr_in& address) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&address.sin_addr);
    return std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) + "." + std::to_string(bytes[2]) + "." +
           std::to_string(bytes[3]);
}

}  // namespace

std::vector<NetworkAdapter> ListNetworkAdapters() {
    constexpr ULONG kFlags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
    std::vector<unsigned char> buffer(16 * 1024);
    ULONG status = ERROR_BUFFER_OVERFLOW;
    for (int attempt = 0; attempt < kListingAttempts && status == ERROR_BUFFER_OVERFLOW; ++attempt) {
        ULONG size = static_cast<ULONG>(buffer.size());
        status = ::GetAdaptersAddresses(AF_UNSPEC, kFlags, nullptr,
                                        reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
        if (status == ERROR_BUFFER_OVERFLOW) buffer.resize(size);
    }
    std::vector<NetworkAdapter> adapters;
    if (status == ERROR_NO_DATA) return adapters;
    if (status != NO_ERROR) RaiseWindowsErrorCode(status, "List network adapters");

    for (auto* entry = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.data()); entry != nullptr;
         entry = entry->Next) {
        if (entry->IfType == IF_TYPE_SOFTWARE_LOOPBACK || entry->IfType == IF_TYPE_TUNNEL) continue;
        NetworkAdapter adapter;
        adapter.stableId = entry->AdapterName != nullptr ? entry->AdapterName : "";
        adapter.name = entry->FriendlyName != nullptr ? WideToUtf8(entry->FriendlyName) : std::string();
        adapter.mac = MacText(*entry);
        adapter.up = entry->OperStatus == IfOperStatusUp;
        for (auto* unicast = entry->FirstUnicastAddress; unicast != nullptr; unicast = unicast->Next) {
            const SOCKADDR* address = unicast->Address.lpSockaddr;
            if (address == nullptr || address->sa_family != AF_INET) continue;
            adapter.ipv4.push_back(Ipv4Text(*reinterpret_cast<const sockaddr_in*>(address)));
        }
        adapters.push_back(std::move(adapter));
    }
    return adapters;
}

}  // namespace kavoru::gateway
