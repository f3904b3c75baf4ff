// The TCP channel: the one data socket of the process, either connected to a reader (client) or
// accepted from a reader that connected to the library's service. Bytes and time-outs only; the
// frames belong to the command layers. The disconnect and service exports live beside it; the
// client connect export is the AS3992 layer's, over ConnectClient.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kestavi/kestavi.h"

namespace kestavi::tcp {

// Connects to the reader at endpoint within 1.5 s as the client link, replacing a service or an
// earlier link, and starts the heartbeat. False on failure, after the notify callback heard client
// connected 0 and an 800 ms pause.
bool ConnectClient(const TcpEndpoint* endpoint);

// True while the data socket is usable; the commands send nothing while it is false.
bool LinkUp();

// Sends the bytes on the data socket. Returns the count sent (> 0); 0 when the socket did not
// become writable within 2 s; -1 when there is no data socket or the send failed, in which case
// the link has been reported lost.
int SocketSend(const uint8_t* bytes, size_t count);

// Receives up to size bytes from the data socket. Returns the count received (> 0); 0 when nothing
// arrived within timeoutMs; -1 when there is no data socket, the peer closed the connection or the
// receive failed, in which case the link has been reported lost.
int SocketReceive(uint8_t* buffer, size_t size, int timeoutMs);

}  // namespace kestavi::tcp
