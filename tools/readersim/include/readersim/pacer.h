// The pace of a wire: bytes leave no faster than the link's byte rate, as on a serial line where
// every byte takes ten bit times (start, eight data bits, stop).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace readersim {

// Bytes per second of an 8N1 serial line at the given baud rate.
constexpr double BytesPerSecondAt(uint32_t baud) {
    constexpr double kBitsPerByte = 10;
    return baud / kBitsPerByte;
}

class Pacer {
  public:
    // 0 switches pacing off.
    void SetByteRate(double bytesPerSecond);
    double ByteRate() const;
    // Waits until `count` more bytes have had the time to cross the wire behind those before them.
    // A wire that stood idle starts afresh: idle time is not saved up for a burst.
    void Take(size_t count);

  private:
    using Clock = std::chrono::steady_clock;
    mutable std::mutex mutex_;
    double bytesPerSecond_ = 0;
    Clock::time_point wireFree_{};
};

}  // namespace readersim
