// A pseudo-terminal serving a simulated reader: the host opens path() as its serial port.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "readersim/line.h"
#include "readersim/pacer.h"

namespace readersim {

class PtyLine : public Line {
  public:
    explicit PtyLine(Device& device);
    ~PtyLine() override;
    PtyLine(const PtyLine&) = delete;
    PtyLine& operator=(const PtyLine&) = delete;

    const std::string& path() const { return path_; }
    // Paces what the reader writes to the host at this many bytes per second (0: as fast as the
    // pseudo-terminal takes them).
    void SetByteRate(double bytesPerSecond) { pacer_.SetByteRate(bytesPerSecond); }
    bool Write(const uint8_t* bytes, size_t count) override;
    void Drop() override;

  private:
    void ReadLoop();
    bool WriteNow(const uint8_t* bytes, size_t count);  // under writeMutex_

    Device& device_;
    std::string path_;
    int master_ = -1;
    int slave_ = -1;  // held open so the master never sees a hang-up while no host is attached
    int wake_ = -1;
    std::atomic<bool> dropped_{false};
    Pacer pacer_;
    std::mutex writeMutex_;  // one write at a time, so paced pieces of two writes never mix
    std::mutex dropMutex_;   // a drop never swaps the descriptor under a piece being written
    std::thread reader_;
};

}  // namespace readersim
