// The AS3992 exports over the TCP data socket: the shared command sequences, sent only while the
// link is up, with the answers collected within socket time-outs and the TCP report rule.
#include "as3992_config.h"
#include "as3992_link.h"
#include "deadline.h"
#include "kestavi/kestavi.h"
#include "socket.h"

using namespace kestavi;
using namespace kestavi::as3992;

namespace {

using std::chrono::milliseconds;

// Results while the link is down or after it broke.
constexpr LinkDownCodes kTcpLinkDown{0xF9, 0xFA, -6, -4};

// Collects a frame behind the `held` bytes already in it, until it holds `capacity` bytes or the
// length its byte 2 announces, or timeoutMs passes. TCP keeps no message boundaries: a frame may
// arrive in several pieces, and one receive could stop inside it and leave the rest to be taken for
// the next frame. Returns the bytes added (0 none), or -1 when the link broke.
int ReceiveFrame(uint8_t* frame, size_t capacity, int timeoutMs, size_t held) {
    const Deadline deadline(timeoutMs);
    const size_t start = held;
    while (held < capacity && (held <= kLengthOffset || held < frame[kLengthOffset])) {
        // Never past the announced end: what follows belongs to the next frame.
        const size_t want = held > kLengthOffset ? frame[kLengthOffset] - held : capacity - held;
        int n = tcp::SocketReceive(frame + held, std::min(want, capacity - held),
                                   deadline.RemainingMs());
        if (n < 0) return -1;
        if (n == 0) break;
        held += static_cast<size_t>(n);
    }
    return static_cast<int>(held - start);
}

const Link kTcpLink{
    tcp::LinkUp,
    [](const Frame& request) { return tcp::SocketSend(request.data(), request.size()); },
    ReceiveFrame,
    tcp::SocketReceive,
    nullptr,
    ParseTcpReport,
    {.version = 1000,
     .reset = 2000,
     .shortAnswer = 500,
     .write = 1000,
     .reportHeader = 50,
     .reportBody = 100,
     .firstPiece = 208,
     .laterPiece = 100,
     .versionGap = milliseconds(10),
     .readSettle = milliseconds(0),
     .writeSettle = milliseconds(1000),
     .linkDownPause = milliseconds(100)},
    kTcpLinkDown,
    false,
    true,
};

}  // namespace

KESTAVI_AS3992_LINK_EXPORTS(as3992Tcp, kTcpLink)

extern "C" {

int32_t as3992Tcp_connect(const TcpEndpoint* endpoint) {
    if (!tcp::ConnectClient(endpoint)) return 0;
    StopLeftoverStream(kTcpLink);
    // A link lost meanwhile was notified and paused for, as a failed connect is.
    return tcp::LinkUp() ? 1 : 0;
}

int32_t as3992Tcp_Getversion(char* hardwareVersion, char* softwareVersion) {
    if (hardwareVersion == nullptr || softwareVersion == nullptr) return 0;
    return ReadVersions(kTcpLink, hardwareVersion, softwareVersion) ? 1 : 0;
}

int32_t as3992Tcp_stop_inventory(void) {
    return StopInventory(kTcpLink);
}

}  // extern "C"
