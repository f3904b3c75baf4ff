// A TCP link between a simulated reader and the host over 127.0.0.1, in both roles: the reader
// listens and the host connects to it, or the host runs a service and the reader connects to it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "readersim/line.h"
#include "readersim/pacer.h"

namespace readersim {

class TcpLine : public Line {
  public:
    // The reader listens on 127.0.0.1 at `port` (0: a free port). The newest host that connects is
    // served; an earlier one is closed. Throws when the port cannot be had.
    static std::unique_ptr<TcpLine> Listen(Device& device, uint16_t port = 0);
    // The reader connects to a host's service on 127.0.0.1:port. Throws when nobody listens.
    static std::unique_ptr<TcpLine> Dial(Device& device, uint16_t port);
    ~TcpLine() override;
    TcpLine(const TcpLine&) = delete;
    TcpLine& operator=(const TcpLine&) = delete;

    // Listening: the port hosts connect to. Dialled: the reader's own port, as the host sees it.
    uint16_t port() const { return port_; }
    // Waits until a host is connected (with connected false: until none is); false on time-out.
    bool WaitConnected(std::chrono::milliseconds timeout, bool connected = true);
    // Paces what the reader sends at this many bytes per second (0: as fast as the socket takes
    // them), as a reader whose radio side sits behind a serial line.
    void SetByteRate(double bytesPerSecond) { pacer_.SetByteRate(bytesPerSecond); }
    bool Write(const uint8_t* bytes, size_t count) override;
    // The reader is switched off or its cable pulled, with no reset: it stops reading and answers
    // nothing more, while the host's side of the connection stays open. A listening reader serves
    // the next host that connects as usual.
    void HalfOpen();
    // Resets the connection, as a reader switched off mid-stream: the host's next send or receive
    // fails. A listening reader then serves the next host that connects.
    void Drop() override;
    // A listening reader goes away for `downFor`, as one switched off and on again: the connection
    // is reset and the port refuses connections; then it listens on the same port again, its tags
    // and settings as they were. A dialled line just drops (see TcpDialer). A request while the
    // reader is away is ignored.
    void DropFor(std::chrono::milliseconds downFor);
    // Goes away on its own, again and again, as the plan says (listening readers only).
    void SetOutages(const OutagePlan& plan);
    // Waits until the port takes connections (with reachable false: until it refuses them); false
    // on time-out.
    bool WaitReachable(std::chrono::milliseconds timeout, bool reachable = true);
    size_t Outages();  // times the reader went away so far

  private:
    TcpLine(Device& device, int listenFd, int connection);
    void Loop();
    void Serve(int connection);                      // loop thread
    void Hangup();                                   // loop thread
    void GoAway(std::chrono::milliseconds downFor);  // loop thread
    bool ListenAgain();                              // loop thread
    void Wake();
    bool WriteNow(const uint8_t* bytes, size_t count);  // under writeMutex_

    Device& device_;
    const bool listening_;
    int listen_;  // the listening socket; -1 when dialled or away. Loop thread only.
    uint16_t port_ = 0;
    int wake_ = -1;
    Pacer pacer_;
    std::mutex writeMutex_;  // one write at a time, so paced pieces of two writes never mix
    std::mutex mutex_;
    std::condition_variable changed_;
    // The connection: replaced and closed only by the loop thread, under mutex_; Drop leaves the
    // number in place (naming /dev/null) so that the loop never polls a number reused elsewhere.
    int connection_ = -1;
    bool live_ = false;      // under mutex_: writes go out
    bool halfOpen_ = false;  // under mutex_: the connection is neither read nor written
    bool stopping_ = false;  // under mutex_
    // Outages, under mutex_.
    bool away_ = false;
    std::chrono::steady_clock::time_point backAt_{};
    std::chrono::milliseconds awayRequest_{-1};  // a DropFor the loop has still to carry out
    OutagePlan plan_;
    std::chrono::steady_clock::time_point nextOutage_{};
    size_t outages_ = 0;
    std::thread loop_;
};

}  // namespace readersim
