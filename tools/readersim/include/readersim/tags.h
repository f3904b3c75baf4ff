// A population of Gen2 tags with memory banks, passwords, lock states and a killed flag. The
// simulated readers answer from it as a real field of tags would.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <utility>
#include <vector>

namespace readersim {

enum Bank { kReserved = 0, kEpc = 1, kTid = 2, kUser = 3 };

// Lock areas and actions as the readers number them.
enum LockArea {
    kKillPassword = 0,
    kAccessPassword = 1,
    kEpcMemory = 2,
    kTidMemory = 3,
    kUserMemory = 4
};
enum LockAction {
    kAccessible = 0,
    kAlwaysAccessible = 1,
    kSecuredAccessible = 2,
    kNeverAccessible = 3
};

enum class Access { kOk, kNoTag, kLocked, kWrongPassword, kOutOfRange };

struct Tag {
    std::array<std::vector<uint8_t>, 4> banks;  // reserved (kill + access password), EPC, TID, user
    std::array<LockAction, 5> locks{};
    bool killed = false;
    int8_t signal = 0x40;

    // How the tag behaves in the field. The defaults make it answer every round with the same
    // signal, which keeps the tests that count tags exact.
    double answerChance = 1.0;  // probability of answering one round
    int8_t signalSpread = 0;    // the signal varies by up to this much either way per read
    // A tag carried in and out of the field: in range for `presentShare` of every `wanderPeriod`
    // (0: always in range), starting `wanderPhase` (0..1) of a period in.
    std::chrono::milliseconds wanderPeriod{0};
    double presentShare = 1.0;
    double wanderPhase = 0.0;

    // PC word followed by the EPC, as an inventory reports them; the EPC length comes from the PC.
    std::vector<uint8_t> PcEpc() const;
    std::vector<uint8_t> Epc() const;
    uint32_t KillPassword() const;
    uint32_t AccessPassword() const;
};

// Builds a tag with the given EPC (a whole number of words, up to 31), a TID naming mask
// designer `designer` and model `model`, a TID naming mask designer `designer` and model `model`,
// 32 bytes of user memory and zero passwords.
Tag MakeTag(const std::vector<uint8_t>& epc, uint16_t designer, uint16_t model);

class TagPopulation {
  public:
    TagPopulation() = default;
    explicit TagPopulation(std::vector<Tag> tags) : tags_(std::move(tags)) {}
    // count tags with distinct EPCs and TIDs of a few different makers.
    static TagPopulation Demo(size_t count);
    // A believable field of `count` tags: chips of several makers, mostly 96-bit EPCs with some
    // 64- and 128-bit ones, signals that vary from read to read, tags that answer only some rounds
    // and a few that wander in and out over seconds. The same seed gives the same field.
    static TagPopulation Field(size_t count, uint32_t seed);
    // Tags of assorted EPC lengths, 1 to 31 words (16 to 496 bits), each answering a round with
    // the given probability.
    static TagPopulation Assorted(size_t count, double answerChance, uint32_t seed);

    // One inventory round at time `now`: the live tags that answer, each with the signal it is
    // read with this time.
    struct Answer {
        size_t tag;
        int8_t signal;
    };
    std::vector<Answer> Round(std::mt19937& random,
                              std::chrono::steady_clock::time_point now) const;

    std::vector<Tag>& tags() { return tags_; }
    const std::vector<Tag>& tags() const { return tags_; }
    // Tags that answer an inventory (not killed).
    std::vector<size_t> Visible() const;
    // The live tag whose EPC starts with the given bytes, if any.
    std::optional<size_t> FindByEpc(const uint8_t* epc, size_t length) const;

    // Gen2 access on tag i. Word pointers and counts are in 16-bit words. A non-zero access
    // password must be given to pass a secured lock; the passwords themselves read as locked
    // when their area is locked.
    Access Read(size_t i, int bank, size_t wordPointer, size_t wordCount,
                std::vector<uint8_t>* out) const;
    Access Write(size_t i, int bank, size_t wordPointer, const std::vector<uint8_t>& data,
                 uint32_t password);
    Access Lock(size_t i, int area, int action, uint32_t password);
    Access Kill(size_t i, uint32_t password);

  private:
    bool Secured(size_t i, uint32_t password) const;
    std::vector<Tag> tags_;
};

}  // namespace readersim
