// A pseudo-terminal serving a simulated reader: the host opens path() as its serial port.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "readersim/line.h"
#include "readersim/pacer.h"

namespace readersim {

class PtyLine : public Line {
  public:
    // Throws std::runtime_error when no pseudo-terminal can be had.
    explicit PtyLine(Device& device);
    ~PtyLine() override;
    PtyLine(const PtyLine&) = delete;
    PtyLine& operator=(const PtyLine&) = delete;

    // The pseudo-terminal the host opens; a new one after every return from a vanish.
    std::string path() const;
    // A symbolic link in a temporary folder of its own (made on the first call, removed with the
    // line) that names the current pseudo-terminal: the host reaches the line through it again
    // after a vanish. The link is absent while the line is vanished and re-pointed in one step.
    std::string StablePath();
    // Paces what the reader writes to the host at this many bytes per second (0: as fast as the
    // pseudo-terminal takes them).
    void SetByteRate(double bytesPerSecond) { pacer_.SetByteRate(bytesPerSecond); }
    bool Write(const uint8_t* bytes, size_t count) override;
    void Drop() override;

    // The line vanishes as a USB serial adapter pulled out: the pseudo-terminal is closed and the
    // kernel hangs up the host's descriptor (reads find the end of the file, writes fail with
    // EIO); the stable path disappears; the reader falls silent and stops streaming but keeps its
    // state and tags. After `downFor` a new pseudo-terminal appears with the same reader
    // behind it. A request while the line is vanished is ignored.
    void VanishFor(std::chrono::milliseconds downFor);
    // Vanishes on its own, again and again, as the plan says.
    void SetOutages(const OutagePlan& plan);
    // Waits until the line is there (with present false: until it has vanished); false on
    // time-out.
    bool WaitPresent(std::chrono::milliseconds timeout, bool present = true) const;
    size_t Vanishes() const;  // vanishes begun so far

  private:
    void Open();    // under mutex_: a new pseudo-terminal
    void Relink();  // under mutex_: points the stable path at path_
    void ReadLoop();
    void Vanish(std::chrono::milliseconds downFor);  // loop thread
    void Wake();
    bool WriteNow(const uint8_t* bytes, size_t count);  // under writeMutex_

    Device& device_;
    int wake_ = -1;
    Pacer pacer_;
    std::mutex writeMutex_;  // one write at a time, so paced pieces of two writes never mix

    // The pseudo-terminal and the line's state. A write holds the lock while its piece leaves, so a
    // drop or vanish never swaps the descriptor under it.
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::string path_;
    int master_ = -1;
    int slave_ = -1;  // held open so the master never sees a hang-up while no host is attached
    bool dropped_ = false;
    bool vanished_ = false;
    bool stopping_ = false;
    std::chrono::milliseconds vanishRequest_{-1};  // a VanishFor the loop has still to carry out
    OutagePlan plan_;
    std::chrono::steady_clock::time_point nextOutage_{};
    size_t vanishes_ = 0;
    std::string linkFolder_;
    std::string linkPath_;
    std::thread reader_;
};

}  // namespace readersim
