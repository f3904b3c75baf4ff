/*
 * Collects the IPv4 addresses under which this machine can be dialed and arranges them for the
 * service's address field. The interface list is walked and filtered, and ChooseServiceAddresses
 * falls back on a lookup function when it is handed no address. Failures come back as empty
 * strings or lists. StrictlyInside is a separate geometry test that shares nothing with the rest.
 */
#include "window/host.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <array>

namespace quorvan {
namespace {

constexpr uint32_t kLoopbackNet = 0x7F000000;  // 127.0.0.0/8
constexpr uint32_t kLoopbackMask = 0xFF000000;

std::string Dotted(const in_addr& address) {
    std::array<char, INET_ADDRSTRLEN> text{};
    if (inet_ntop(AF_INET, &address, text.data(), text.size()) == nullptr) return {};
    return text.data();
}

}  // namespace

std::string LocalHostAddress() {
    constexpr size_t kHostNameBytes = 256;
    std::array<char, kHostNameBytes> name{};
    // One byte less than the array is offered, so the zeroed last byte ends the name even if it
    // was cut short without a terminator.
    if (gethostname(name.data(), name.size() - 1) != 0) return {};
    addrinfo hints{};
    // Limiting the lookup to IPv4 is what makes the cast of ai_addr to sockaddr_in valid.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(name.data(), nullptr, &hints, &found) != 0 || found == nullptr) return {};
    const std::string text = Dotted(reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr);
    freeaddrinfo(found);
    return text;
}

std::vector<std::string> InterfaceIpv4Addresses(const ifaddrs* list) {
    std::vector<std::string> addresses;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        // getifaddrs may list an interface without an address, so the pointer is tested before the
        // family is read through it.
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
        if ((entry->ifa_flags & IFF_UP) == 0 || (entry->ifa_flags & IFF_LOOPBACK) != 0) continue;
        const in_addr address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr;
        // A loopback address can sit on another interface too; no reader elsewhere reaches it.
        if ((ntohl(address.s_addr) & kLoopbackMask) == kLoopbackNet) continue;
        std::string text = Dotted(address);
        if (text.empty() || std::find(addresses.begin(), addresses.end(), text) != addresses.end())
            continue;
        addresses.push_back(std::move(text));
    }
    return addresses;
}

std::vector<std::string> InterfaceIpv4Addresses() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return {};
    std::vector<std::string> addresses = InterfaceIpv4Addresses(list);
    freeifaddrs(list);
    return addresses;
}

ServiceAddressChoices ChooseServiceAddresses(const std::vector<std::string>& interfaceAddresses,
                                             const std::function<std::string()>& lookUp) {
    ServiceAddressChoices choices;
    choices.entries = interfaceAddresses;
    if (choices.entries.empty()) {
        choices.shown = lookUp();
        if (!choices.shown.empty() && choices.shown != kEveryInterface)
            choices.entries.push_back(choices.shown);
    } else {
        choices.shown = choices.entries.front();
    }
    choices.entries.emplace_back(kEveryInterface);
    return choices;
}

bool StrictlyInside(int width, int height, int x, int y) {
    // With a width of 10, x may be 1 to 8, as 0 and 9 are the edge columns. A side of 2 or less
    // has no inside.
    return x > 0 && y > 0 && x < width - 1 && y < height - 1;
}

}  // namespace quorvan
