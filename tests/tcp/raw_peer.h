// Raw loopback peers for faults the simulated reader does not make: a reader that accepts and then
// never reads, a reader that dials a service and goes away.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

#include "tcp_support.h"

// Listens on an ephemeral loopback port with a small receive buffer, so that a host's sends fill
// it soon when nobody reads.
class SilentListener {
  public:
    SilentListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int small = 4096;
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in address = Loopback(0);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd_, 1);
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~SilentListener() {
        if (accepted_ >= 0) ::close(accepted_);
        ::close(fd_);
    }
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;

    uint16_t port() const { return port_; }
    // Takes the host's connection and then never reads from it.
    void Accept() { accepted_ = ::accept(fd_, nullptr, nullptr); }

  private:
    int fd_ = -1;
    int accepted_ = -1;
    uint16_t port_ = 0;
};

// A connection to a service on the loopback port; -1 when refused.
inline int Dial(uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = Loopback(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}
