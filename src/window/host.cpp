#include "window/host.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <array>

namespace quorvan {

std::string LocalHostAddress() {
    constexpr size_t kHostNameBytes = 256;
    std::array<char, kHostNameBytes> name{};
    if (gethostname(name.data(), name.size() - 1) != 0) return {};
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(name.data(), nullptr, &hints, &found) != 0 || found == nullptr) return {};
    std::array<char, INET_ADDRSTRLEN> text{};
    const auto* address = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    const bool ok = inet_ntop(AF_INET, &address->sin_addr, text.data(), text.size()) != nullptr;
    freeaddrinfo(found);
    return ok ? std::string(text.data()) : std::string();
}

bool StrictlyInside(int width, int height, int x, int y) {
    return x > 0 && y > 0 && x < width - 1 && y < height - 1;
}

}  // namespace quorvan
