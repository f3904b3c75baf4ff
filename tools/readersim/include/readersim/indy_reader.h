// A simulated Indy R2000 reader: takes 8-byte host packets, keeps a register file, names itself
// with a serial-number descriptor, and on a write of the command register streams the response
// packets of the run (command begin, inventory or tag access packets, command end), then falls
// silent. Injects faults on request.
//
// Tag accesses go to a live tag that matches the select criterion (mask bits compared with the
// bank from the bit pointer, as a Gen2 tag compares them; of several that match, whichever wins
// the slot) when one is enabled, else to the first live tag; with no such tag the run carries no
// tag-access packet.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "readersim/line.h"
#include "readersim/tags.h"

namespace readersim {

struct IndyFaults {
    bool silent = false;                         // send nothing at all
    std::vector<uint8_t> garbageBefore;          // bytes sent ahead of every response packet
    std::optional<uint16_t> inventoryBodyWords;  // body length announced by inventory packets
    std::optional<size_t> cutRunAfterBytes;      // a run falls silent after this many bytes
    int dropLineAfterPackets = -1;               // pull the cable after this many packets of a run

    // A stall inside every packet: after `stallAfter` bytes the reader pauses `stallMs`. Below 8
    // the stall falls in the header, from 8 on in the body.
    size_t stallAfter = 0;
    int stallMs = 0;
    // A bit error: byte `flipByte` of every packet is XORed with `flipMask`.
    std::optional<size_t> flipByte;
    uint8_t flipMask = 0x10;
    // Packet number `cutPacket` of a run (0: the command-begin packet) loses its second half; the
    // packets behind it follow as usual.
    std::optional<size_t> cutPacket;
};

class IndyReader : public Device {
  public:
    using HostPacket = std::array<uint8_t, 8>;

    explicit IndyReader(TagPopulation tags = TagPopulation::Demo(3));
    ~IndyReader() override;

    void Attach(Line* line) override;
    void Detach() override;
    void OnBytes(const uint8_t* bytes, size_t count) override;

    void SetSerialNumber(std::string text);  // ASCII, sent as UTF-16LE
    void SetFaults(const IndyFaults& faults);
    // Pause between the packets of a run; 0 sends them back to back.
    void SetPacketPeriod(std::chrono::microseconds period);
    // An inventory that goes on round after round until the host aborts or cancels it, as the
    // reader does when its inventory is set to run continuously. Off: one round, then silence.
    void SetStreamUntilAbort(bool on);
    // Every `everyRuns`-th inventory run starts `pause` late (0: never), as a reader busy with
    // something else answers late.
    void SetPauses(std::chrono::milliseconds pause, size_t everyRuns);
    // Seeds the reader's chance: which tags answer an inventory round and with what signal.
    void SetSeed(uint32_t seed);

    // Every host packet received, in order, and a wait for the n-th one (false on time-out).
    std::vector<HostPacket> Requests() const;
    bool WaitForRequests(size_t n, std::chrono::milliseconds timeout) const;
    std::optional<uint32_t> Register(uint16_t address) const;
    size_t PacketsSent() const;  // response packets of all runs, whole or cut
    bool Running() const;
    // Waits until no run is going; false on time-out.
    bool WaitUntilIdle(std::chrono::milliseconds timeout) const;

    // The tag population, read and changed under the reader's lock.
    template <typename F>
    auto WithTags(F&& f) {
        std::lock_guard lock(mutex_);
        return f(tags_);
    }

  private:
    using Packet = std::vector<uint8_t>;
    enum class Action { kNone, kStop, kStart };

    Action Handle(const HostPacket& packet, std::vector<Packet>* run);  // under mutex_
    std::vector<Packet> BuildRun(uint32_t command);                     // under mutex_
    std::optional<Packet> TagAccessPacket(uint32_t command);            // under mutex_
    std::optional<size_t> AddressedTag();                               // under mutex_
    Packet MakePacket(uint16_t type, uint8_t flags, std::vector<uint8_t> body) const;
    Packet InventoryPacket(size_t tag, int8_t signal) const;  // under mutex_
    uint32_t Reg(uint16_t address) const;                     // under mutex_; 0 when never written
    uint32_t MsCounter() const;
    void Send(const Packet& bytes);  // under mutex_
    void StartRun(std::vector<Packet> run, bool inventory);
    void StopRun();
    void RunLoop(std::vector<Packet> run, bool inventory);
    // With the packet faults; called under mutex_, which it lets go while the bytes leave.
    void SendPacket(Packet packet, size_t index, std::unique_lock<std::mutex>& lock);

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    Line* line_ = nullptr;
    TagPopulation tags_;
    IndyFaults faults_;
    std::string serialNumber_ = "R2K-SIM-0427";
    std::map<uint16_t, uint32_t> registers_;
    std::mt19937 random_{1};
    std::vector<uint8_t> pending_;
    std::vector<HostPacket> requests_;
    size_t packetsSent_ = 0;
    std::chrono::microseconds packetPeriod_{0};
    const std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    bool running_ = false;
    bool streamUntilAbort_ = false;
    std::chrono::milliseconds pause_{0};
    size_t pauseEvery_ = 0;
    size_t runsSincePause_ = 0;
    std::thread runner_;
};

}  // namespace readersim
