// The local host's IPv4 addresses, which the TCP service offers readers to dial.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct ifaddrs;

namespace quorvan {

// The address that binds the service to every interface.
inline constexpr char kEveryInterface[] = "0.0.0.0";

// The first IPv4 address the host name resolves to, dotted; empty when the name cannot be had
// or resolves to none. On Linux the name usually resolves to a loopback address.
std::string LocalHostAddress();

// The IPv4 addresses of the interfaces in list that are up and not loopback, dotted, in the
// list's order, each once.
std::vector<std::string> InterfaceIpv4Addresses(const ifaddrs* list);
// The same for the machine's interfaces now; empty when they cannot be listed.
std::vector<std::string> InterfaceIpv4Addresses();

// What the service's address field offers: the entries of its drop-down and the text it shows.
struct ServiceAddressChoices {
    std::vector<std::string> entries;
    std::string shown;
    bool operator==(const ServiceAddressChoices&) const = default;
};
// The interface addresses, then every interface; the first is shown. Only without an interface
// address is the host name looked up (lookUp, which may wait on a name service), and its address,
// empty when it fails, is shown.
ServiceAddressChoices ChooseServiceAddresses(const std::vector<std::string>& interfaceAddresses,
                                             const std::function<std::string()>& lookUp);

// Whether (x, y) lies inside a rectangle of the given size at the origin, none of its four edges
// included: the hot zone's rule.
bool StrictlyInside(int width, int height, int x, int y);

}  // namespace quorvan
