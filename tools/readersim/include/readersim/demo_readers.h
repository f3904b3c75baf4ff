// The simulated readers a program can host for a demonstration: an AS3992 and an R2000 on
// pseudo-terminals, an AS3992 listening on 127.0.0.1 for a TCP client, and one that keeps dialling
// a TCP service on 127.0.0.1. All four see the same believable field of tags, and the locate tag
// (kLocateEpc), whose signal rises and falls as if the operator walked up to it and away again
// every kLocatePeriod from the moment the readers start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace readersim {

struct DemoOptions {
    // AS3992 listening on 127.0.0.1 for the program's TCP client; 0 = any free port.
    uint16_t clientPort = 4001;
    // An AS3992 that keeps dialling 127.0.0.1:servicePort (the program's service).
    uint16_t servicePort = 6001;
    // Byte rate of the link, rounds that take real time, and pauses longer than a host waits.
    bool paced = true;
    size_t tags = 40;
};

class DemoReaders {
  public:
    // Throws std::runtime_error when a pseudo-terminal or a listening socket cannot be had. A
    // client port that is taken is replaced by a free one (see ClientPort).
    explicit DemoReaders(const DemoOptions& options = {});
    ~DemoReaders();  // stops every reader and thread promptly
    DemoReaders(const DemoReaders&) = delete;
    DemoReaders& operator=(const DemoReaders&) = delete;

    // Path of the pseudo-terminal serving serial port 1 (AS3992) and 2 (R2000); empty for others.
    std::string SerialPath(int port) const;
    uint16_t ClientPort() const;  // the port actually listened on
    // Sets KESTAVI_COM1 and KESTAVI_COM2 so the library's ports 1 and 2 resolve to the readers.
    void ExportPorts() const;
    uint16_t ServicePort() const;  // the port the dialling reader calls
    // True while the dialling reader is connected to the service.
    bool ServiceLinked() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace readersim
