// The addresses the TCP service offers: the interface list's rules on a list made here, the
// machine's own interfaces bound for real, and the fall-back to the host name's look-up.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "window/host.h"

namespace quorvan {
namespace {

// An interface list as getifaddrs gives it, built from entries that say whether they are offered.
class InterfaceList {
  public:
    struct Entry {
        const char* what;
        unsigned flags;
        int family;  // AF_INET, AF_INET6, or AF_UNSPEC for an entry without an address
        const char* address;
        bool offered;
    };
    explicit InterfaceList(const std::vector<Entry>& entries) {
        for (const Entry& entry : entries) {
            ifaddrs& node = nodes_.emplace_back();
            node.ifa_name = const_cast<char*>(entry.what);
            node.ifa_flags = entry.flags;
            sockaddr_storage& storage = addresses_.emplace_back();
            std::memset(&storage, 0, sizeof storage);
            if (entry.family == AF_INET) {
                auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
                v4->sin_family = AF_INET;
                EXPECT_EQ(inet_pton(AF_INET, entry.address, &v4->sin_addr), 1) << entry.what;
            } else if (entry.family == AF_INET6) {
                auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
                v6->sin6_family = AF_INET6;
                EXPECT_EQ(inet_pton(AF_INET6, entry.address, &v6->sin6_addr), 1) << entry.what;
            }
            node.ifa_addr =
                entry.family == AF_UNSPEC ? nullptr : reinterpret_cast<sockaddr*>(&storage);
            if (nodes_.size() > 1) nodes_[nodes_.size() - 2].ifa_next = &node;
        }
    }
    const ifaddrs* Head() const { return nodes_.empty() ? nullptr : &nodes_.front(); }

  private:
    std::deque<ifaddrs> nodes_;  // a deque keeps the nodes where they are as it grows
    std::deque<sockaddr_storage> addresses_;
};

constexpr unsigned kUp = IFF_UP | IFF_RUNNING;

TEST(ServiceAddresses, OnlyUpNonLoopbackIpv4EachOnceInOrder) {
    const std::vector<InterfaceList::Entry> entries = {
        {"lo, the loopback interface", kUp | IFF_LOOPBACK, AF_INET, "127.0.0.1", false},
        {"eth0 without an address (its link layer entry)", kUp, AF_UNSPEC, nullptr, false},
        {"eth0", kUp, AF_INET, "192.0.2.2", true},
        {"eth0's IPv6 address", kUp, AF_INET6, "2001:db8::2", false},
        {"a dummy interface carrying a loopback address", kUp, AF_INET, "127.0.1.1", false},
        {"an interface that is down", IFF_RUNNING, AF_INET, "10.9.9.9", false},
        {"wlan0", kUp, AF_INET, "10.1.2.3", true},
        {"eth0:1, an alias repeating eth0's address", kUp, AF_INET, "192.0.2.2", false},
        {"a bridge", kUp | IFF_BROADCAST, AF_INET, "172.16.0.1", true},
    };
    std::vector<std::string> offered;
    for (const InterfaceList::Entry& entry : entries) {
        if (entry.offered) offered.emplace_back(entry.address);
    }
    const InterfaceList list(entries);
    EXPECT_EQ(InterfaceIpv4Addresses(list.Head()), offered);
    EXPECT_TRUE(InterfaceIpv4Addresses(nullptr).empty());
}

// Whatever the machine has: each address offered is one a service can listen on, and no reader
// elsewhere would find a loopback address among them.
TEST(ServiceAddresses, TheMachinesAddressesCanBeListenedOn) {
    for (const std::string& text : InterfaceIpv4Addresses()) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        ASSERT_EQ(inet_pton(AF_INET, text.c_str(), &address.sin_addr), 1) << text;
        EXPECT_NE(ntohl(address.sin_addr.s_addr) >> 24, 127u) << text;
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << text;
        EXPECT_EQ(listen(fd, 1), 0) << text;
        close(fd);
    }
}

TEST(ServiceAddresses, HostNameLookedUpOnlyWithoutAnInterfaceAddress) {
    struct Case {
        const char* what;
        std::vector<std::string> interfaces;
        const char* lookUp;
        ServiceAddressChoices expected;
        bool lookedUp;
    };
    const Case cases[] = {
        {"interface addresses: the first is shown",
         {"192.0.2.2", "10.1.2.3"},
         "127.0.1.1",
         {{"192.0.2.2", "10.1.2.3", "0.0.0.0"}, "192.0.2.2"},
         false},
        {"none: the host name's address",
         {},
         "127.0.1.1",
         {{"127.0.1.1", "0.0.0.0"}, "127.0.1.1"},
         true},
        {"none, and the look-up fails: the field is empty", {}, "", {{"0.0.0.0"}, ""}, true},
    };
    for (const Case& c : cases) {
        bool lookedUp = false;
        const ServiceAddressChoices choices = ChooseServiceAddresses(c.interfaces, [&] {
            lookedUp = true;
            return std::string(c.lookUp);
        });
        EXPECT_EQ(choices.entries, c.expected.entries) << c.what;
        EXPECT_EQ(choices.shown, c.expected.shown) << c.what;
        EXPECT_EQ(lookedUp, c.lookedUp) << c.what;
    }
}

}  // namespace
}  // namespace quorvan
