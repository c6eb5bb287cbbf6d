// The network adapters with their addresses, as GetAdaptersAddresses lists them.
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

#include <vector>

namespace corvane::win {

/// The adapters with their addresses of `family` (AF_INET, AF_UNSPEC...): a buffer of chained
/// IP_ADAPTER_ADDRESSES, empty when the system cannot be asked.
std::vector<unsigned char> adapter_addresses(ULONG family);

} // namespace corvane::win
