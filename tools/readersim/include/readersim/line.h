// What a simulated reader sees of its link: bytes in, bytes out, and the cable.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace readersim {

// The host side of a link, as the reader writes to it. Implementations serialise writes, so the
// reader may answer from more than one thread.
class Line {
  public:
    virtual ~Line() = default;
    // False once the line is down.
    virtual bool Write(const uint8_t* bytes, size_t count) = 0;
    // Pulls the cable: the host sees a hang-up; later writes fail.
    virtual void Drop() = 0;
};

// Outages a line goes through on its own: up for `after`, then down for `downFor`, up again for
// `after`, and so on. An `after` of 0 means none.
struct OutagePlan {
    std::chrono::milliseconds after{0};
    std::chrono::milliseconds downFor{0};
};

// A reader that a line feeds. OnBytes runs on the line's thread.
class Device {
  public:
    virtual ~Device() = default;
    virtual void Attach(Line* line) = 0;
    // After Detach returns the device no longer writes to the line.
    virtual void Detach() = 0;
    virtual void OnBytes(const uint8_t* bytes, size_t count) = 0;
};

}  // namespace readersim
