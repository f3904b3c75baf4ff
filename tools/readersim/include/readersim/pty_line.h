// A pseudo-terminal serving a simulated reader: the host opens path() as its serial port.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "readersim/line.h"

namespace readersim {

class PtyLine : public Line {
  public:
    explicit PtyLine(Device& device);
    ~PtyLine() override;
    PtyLine(const PtyLine&) = delete;
    PtyLine& operator=(const PtyLine&) = delete;

    const std::string& path() const { return path_; }
    bool Write(const uint8_t* bytes, size_t count) override;
    void Drop() override;

  private:
    void ReadLoop();

    Device& device_;
    std::string path_;
    int master_ = -1;
    int slave_ = -1;  // held open so the master never sees a hang-up while no host is attached
    int wake_ = -1;
    std::atomic<bool> dropped_{false};
    std::mutex writeMutex_;
    std::thread reader_;
};

}  // namespace readersim
