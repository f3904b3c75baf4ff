// A simulated AS3992 reader: assembles request frames from the host, answers them from its tag
// population, streams inventory reports, and injects faults on request.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "readersim/line.h"
#include "readersim/tags.h"

namespace readersim {

struct As3992Faults {
    bool silent = false;                 // answer nothing
    bool badChecksum = false;            // corrupt the checksum of every answer
    size_t truncateTo = 0;               // cut every answer to this many bytes (0: whole)
    std::vector<uint8_t> garbageBefore;  // bytes sent ahead of every answer
    std::optional<uint8_t> status;       // status byte forced into answers (byte 4)
    std::optional<uint8_t> entryBytes;   // value forced into byte 9 of inventory reports
    int byteDelayMs = 0;                 // pause between the bytes of an answer
    int dropLineAfterReports = -1;       // pull the cable after this many inventory reports

    // A stall inside every frame (answers and reports): after `stallAfter` bytes the reader pauses
    // `stallMs` before the rest. Below 4 the stall falls in a header, from 4 on in a body.
    size_t stallAfter = 0;
    int stallMs = 0;
    // A bit error: byte `flipByte` of every frame is XORed with `flipMask` after the checksum.
    std::optional<size_t> flipByte;
    uint8_t flipMask = 0x10;
    bool cutInHalf = false;  // only the first half of every frame leaves; the rest is lost
    // Every answer to a command leaves this much later than it should, so that a host which gave
    // up in the meantime finds it in front of the answer to its next request. Reports are on time.
    int lateMs = 0;
    // Request frames are checked as a careful reader checks them: a bad checksum or an impossible
    // length refuses the frame, and the reader looks for the next frame start just behind the
    // refused one's start, never past bytes it did not take.
    bool strict = false;
};

struct As3992Settings {
    uint8_t rfPower = 0x13;
    uint8_t sensitivity = 0x0A;
    uint8_t mode = 0;
    std::vector<uint32_t> frequencies;  // kHz, in the order received
    std::vector<uint8_t> gen2;          // the twelve bytes of the last Gen2 request
    // Replies to a frequency request with 00 00 or 00 01 in bytes 4, 5 instead of the echo.
    std::optional<uint8_t> frequencyRefusal;
};

class As3992Reader : public Device {
  public:
    explicit As3992Reader(TagPopulation tags = TagPopulation::Demo(3));
    ~As3992Reader() override;

    void Attach(Line* line) override;
    void Detach() override;
    void OnBytes(const uint8_t* bytes, size_t count) override;

    // Pause between continuous inventory rounds; 0 streams as fast as the line takes them.
    void SetReportPeriod(std::chrono::microseconds period);
    // Time an inventory round takes before its reports leave, single or continuous (0: none).
    void SetRoundTime(std::chrono::microseconds time);
    // A continuous inventory falls silent for `pause` after every `everyRounds` rounds (0: never),
    // as a reader does while it hops channels or reads a sensor: longer than a host waits for the
    // next report, so the host's inventory call ends by itself.
    void SetPauses(std::chrono::milliseconds pause, size_t everyRounds);
    // Tags carried by one report (0: as many as fit). Each report carries one signal byte, so a
    // field whose signals vary reports one tag at a time.
    void SetTagsPerReport(size_t count);
    // Seeds the reader's chance: which tags answer a round and with what signal.
    void SetSeed(uint32_t seed);
    void SetFaults(const As3992Faults& faults);
    void SetVersions(std::string hardware, std::string software);
    // On a TCP link the reports carry fixed 14-byte tag entries: the PC and a 12-byte EPC, cut or
    // padded with zeros.
    void SetTcpReports(bool on);

    // Starts a stream of reports nobody asked for, as after a stop frame that got lost; a stop
    // request ends it.
    void StreamUnasked();

    // Every request frame received, in order, and a wait for the n-th one (false on time-out).
    std::vector<std::vector<uint8_t>> Requests() const;
    bool WaitForRequests(size_t n, std::chrono::milliseconds timeout) const;
    size_t ReportsSent() const;
    // Frames (answers and reports) that left, whole or damaged, and a wait for the n-th one.
    size_t FramesSent() const;
    bool WaitForFramesSent(size_t n, std::chrono::milliseconds timeout) const;
    bool Streaming() const;
    // Waits until the reader streams no more; false on time-out.
    bool WaitUntilQuiet(std::chrono::milliseconds timeout) const;
    size_t Refused() const;  // request frames refused by a strict reader

    // The reader's state, read and changed under its lock.
    template <typename F>
    auto WithTags(F&& f) {
        std::lock_guard lock(mutex_);
        return f(tags_);
    }
    As3992Settings Settings() const;
    void SetSettings(const As3992Settings& settings);
    std::vector<std::vector<uint8_t>> TagRecords() const;

  private:
    using Frame = std::vector<uint8_t>;
    void Handle(const Frame& request);                  // under mutex_
    void Answer(uint8_t command, Frame payload);        // under mutex_
    void Send(Frame frame);                             // under mutex_
    void Write(const Frame& frame);                     // under mutex_: with the stall faults
    std::vector<Frame> BuildReports(bool singleRound);  // under mutex_
    bool SelectInForce() const;                         // under mutex_
    bool TakeRequest(Frame* request);                   // under mutex_; false: wait for more bytes
    void StartStreaming(bool oneRound);
    void StopStreaming();
    void StreamLoop(bool oneRound);

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    Line* line_ = nullptr;
    TagPopulation tags_;
    As3992Faults faults_;
    As3992Settings settings_;
    std::string hardwareVersion_ = "SIM-AS3992 HW 1.2";
    std::string softwareVersion_ = "SIM-AS3992 FW 3.4.5";
    std::vector<size_t> selected_;  // the tags the last select named
    // The tags the last select matched, as a Gen2 select flags them. While one of them is in the
    // field, inventory rounds go to them alone; once all have left, to the whole field again.
    std::vector<size_t> selectedByMask_;
    std::vector<Frame> tagRecords_;
    Frame pending_;
    std::vector<Frame> requests_;
    size_t reportsSent_ = 0;
    size_t refused_ = 0;
    size_t framesSent_ = 0;
    std::chrono::microseconds reportPeriod_{5000};
    std::chrono::microseconds roundTime_{0};
    std::chrono::milliseconds pause_{0};
    size_t pauseEvery_ = 0;
    size_t roundsSincePause_ = 0;
    size_t tagsPerReport_ = 0;
    std::mt19937 random_{1};
    bool tcpReports_ = false;
    bool streaming_ = false;
    std::thread streamer_;
};

}  // namespace readersim
