// Reads Windows Firewall through its COM policy object (HNetCfg.FwPolicy2), which needs no
// elevation, and the category of the network that carries the pairing address through the
// network list manager. What either does not answer stays absent: the verdict is then "unknown".
#include "firewall/reading.hpp"

#include "win/base/adapters.hpp"
#include "win/base/wide.hpp"
#include "win/firewall/com.hpp"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <netfw.h>
#include <netlistmgr.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace corvane::firewall {
namespace {

// More rules than any real computer holds; a policy that lists more is read that far.
constexpr long rules_read_max = 20000;

std::optional<bool> flag(HRESULT hr, VARIANT_BOOL value) {
    if (FAILED(hr)) return std::nullopt;
    return value != VARIANT_FALSE;
}

ProfileSettings read_profile(INetFwPolicy2* policy, NET_FW_PROFILE_TYPE2 profile) {
    ProfileSettings s;
    VARIANT_BOOL value = VARIANT_FALSE;
    s.enabled = flag(policy->get_FirewallEnabled(profile, &value), value);
    value = VARIANT_FALSE;
    s.block_all_inbound = flag(policy->get_BlockAllInboundTraffic(profile, &value), value);
    NET_FW_ACTION action = NET_FW_ACTION_BLOCK;
    if (SUCCEEDED(policy->get_DefaultInboundAction(profile, &action)))
        s.default_inbound_allows = action == NET_FW_ACTION_ALLOW;
    return s;
}

Rule read_rule(INetFwRule* item) {
    Rule rule;
    win::com::Bstr name, application, ports;
    if (SUCCEEDED(item->get_Name(name.out()))) rule.name = win::narrow(name.text());
    NET_FW_RULE_DIRECTION direction = NET_FW_RULE_DIR_IN;
    if (SUCCEEDED(item->get_Direction(&direction))) rule.inbound = direction == NET_FW_RULE_DIR_IN;
    NET_FW_ACTION action = NET_FW_ACTION_ALLOW;
    if (SUCCEEDED(item->get_Action(&action))) rule.allow = action == NET_FW_ACTION_ALLOW;
    VARIANT_BOOL enabled = VARIANT_TRUE;
    if (SUCCEEDED(item->get_Enabled(&enabled))) rule.enabled = enabled != VARIANT_FALSE;
    long profiles = all_profiles;
    if (SUCCEEDED(item->get_Profiles(&profiles))) rule.profiles = static_cast<std::uint32_t>(profiles);
    if (SUCCEEDED(item->get_ApplicationName(application.out()))) rule.application = win::narrow(application.text());
    if (SUCCEEDED(item->get_LocalPorts(ports.out()))) rule.local_ports = win::narrow(ports.text());
    long protocol = 256;
    if (SUCCEEDED(item->get_Protocol(&protocol))) rule.protocol = static_cast<std::int32_t>(protocol);
    return rule;
}

std::optional<std::vector<Rule>> read_rules(INetFwPolicy2* policy) {
    win::com::Ptr<INetFwRules> rules;
    if (FAILED(policy->get_Rules(rules.out())) || !rules) return std::nullopt;
    win::com::Ptr<IUnknown> unknown;
    if (FAILED(rules->get__NewEnum(unknown.out())) || !unknown) return std::nullopt;
    win::com::Ptr<IEnumVARIANT> each;
    if (FAILED(unknown->QueryInterface(IID_IEnumVARIANT, each.out_void())) || !each) return std::nullopt;
    std::vector<Rule> out;
    for (long n = 0; n < rules_read_max; ++n) {
        VARIANT v;
        VariantInit(&v);
        ULONG fetched = 0;
        if (each->Next(1, &v, &fetched) != S_OK || fetched == 0) break;
        if (v.vt == VT_DISPATCH && v.pdispVal) {
            win::com::Ptr<INetFwRule> rule;
            if (SUCCEEDED(v.pdispVal->QueryInterface(__uuidof(INetFwRule), rule.out_void())) && rule)
                out.push_back(read_rule(rule.get()));
        }
        VariantClear(&v);
    }
    return out;
}

NetworkCategory category_of(NLM_NETWORK_CATEGORY category) {
    switch (category) {
    case NLM_NETWORK_CATEGORY_PUBLIC: return NetworkCategory::public_network;
    case NLM_NETWORK_CATEGORY_PRIVATE: return NetworkCategory::private_network;
    case NLM_NETWORK_CATEGORY_DOMAIN_AUTHENTICATED: return NetworkCategory::domain_network;
    }
    return NetworkCategory::unknown;
}

// The adapter (its GUID as GetAdaptersAddresses names it, "{...}") that holds the IPv4 address.
std::string adapter_of(const std::string& address) {
    in_addr wanted{};
    if (address.empty() || InetPtonA(AF_INET, address.c_str(), &wanted) != 1) return {};
    auto buffer = win::adapter_addresses(AF_INET);
    if (buffer.empty()) return {};
    for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); a; a = a->Next)
        for (auto* u = a->FirstUnicastAddress; u; u = u->Next)
            if (u->Address.lpSockaddr && u->Address.lpSockaddr->sa_family == AF_INET &&
                std::memcmp(&reinterpret_cast<const sockaddr_in*>(u->Address.lpSockaddr)->sin_addr, &wanted, 4) == 0)
                return a->AdapterName ? a->AdapterName : "";
    return {};
}

std::string guid_text(const GUID& g) {
    wchar_t text[64] = {};
    StringFromGUID2(g, text, 64);
    return win::narrow(text);
}

// The category of the network on the pairing address's adapter; without a match, the most
// exposed category among the connected networks.
NetworkCategory read_category(const std::string& address) {
    win::com::Ptr<INetworkListManager> manager;
    if (FAILED(CoCreateInstance(CLSID_NetworkListManager, nullptr, CLSCTX_ALL, IID_INetworkListManager,
                                manager.out_void())) ||
        !manager)
        return NetworkCategory::unknown;
    win::com::Ptr<IEnumNetworkConnections> connections;
    if (FAILED(manager->GetNetworkConnections(connections.out())) || !connections) return NetworkCategory::unknown;
    auto adapter = adapter_of(address);
    std::optional<NetworkCategory> matched, exposed;
    for (int n = 0; n < 256; ++n) {
        win::com::Ptr<INetworkConnection> connection;
        ULONG fetched = 0;
        if (connections->Next(1, connection.out(), &fetched) != S_OK || fetched == 0) break;
        win::com::Ptr<INetwork> network;
        NLM_NETWORK_CATEGORY raw{};
        if (FAILED(connection->GetNetwork(network.out())) || !network || FAILED(network->GetCategory(&raw))) continue;
        auto category = category_of(raw);
        GUID id{};
        if (!adapter.empty() && SUCCEEDED(connection->GetAdapterId(&id)) &&
            _stricmp(guid_text(id).c_str(), adapter.c_str()) == 0)
            matched = category;
        if (!exposed || category == NetworkCategory::public_network) exposed = category;
    }
    return matched.value_or(exposed.value_or(NetworkCategory::unknown));
}

class WindowsFirewallProbe final : public FirewallProbe {
public:
    Reading read(const std::string& pairing_address) override {
        win::com::Apartment apartment;
        Reading reading;
        win::com::Ptr<INetFwPolicy2> policy;
        if (SUCCEEDED(CoCreateInstance(__uuidof(NetFwPolicy2), nullptr, CLSCTX_INPROC_SERVER, __uuidof(INetFwPolicy2),
                                       policy.out_void())) &&
            policy) {
            long types = 0;
            if (SUCCEEDED(policy->get_CurrentProfileTypes(&types)))
                reading.current_profiles = static_cast<std::uint32_t>(types);
            reading.domain_settings = read_profile(policy.get(), NET_FW_PROFILE2_DOMAIN);
            reading.private_settings = read_profile(policy.get(), NET_FW_PROFILE2_PRIVATE);
            reading.public_settings = read_profile(policy.get(), NET_FW_PROFILE2_PUBLIC);
            reading.rules = read_rules(policy.get());
        }
        reading.category = read_category(pairing_address);
        return reading;
    }
};

} // namespace

std::unique_ptr<FirewallProbe> make_probe() { return std::make_unique<WindowsFirewallProbe>(); }
bool probe_reads_firewall() { return true; }

} // namespace corvane::firewall
