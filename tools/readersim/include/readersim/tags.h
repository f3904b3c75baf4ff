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

// kWriteFailed: the tag took part of a write and then failed (a weak or moving tag).
enum class Access { kOk, kNoTag, kLocked, kWrongPassword, kOutOfRange, kWriteFailed };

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
    // Placed in the reader's field. A tag taken out keeps its memory and its place in the
    // population, so a reader that selected it finds no tag rather than another one.
    bool inField = true;
    // An operator who takes the tag away as soon as its EPC memory is written, before the
    // reader can read it back.
    bool liftedAfterEpcWrite = false;
    // A locate tag: its signal sweeps from `sweepLow` (far away) up to `sweepHigh` (at the
    // antenna) and back once every `sweepPeriod`, starting far at `sweepStart` (0: no sweep).
    std::chrono::milliseconds sweepPeriod{0};
    std::chrono::steady_clock::time_point sweepStart{};
    int8_t sweepLow = 0;
    int8_t sweepHigh = 0;

    // The signal the tag is read with at `now`, before any spread.
    int8_t SignalAt(std::chrono::steady_clock::time_point now) const;
    // PC word followed by the EPC, as an inventory reports them; the EPC length comes from the PC.
    std::vector<uint8_t> PcEpc() const;
    std::vector<uint8_t> Epc() const;
    uint32_t KillPassword() const;
    uint32_t AccessPassword() const;
};

// Builds a tag with the given EPC (a whole number of words, up to 31), a TID naming mask
// designer `designer` and model `model`, 32 bytes of user memory and zero passwords.
Tag MakeTag(const std::vector<uint8_t>& epc, uint16_t designer, uint16_t model);

// The locate tag: always answers, its signal sweeping as if the operator walked up to it and away
// again once a period, far at `start`. Its EPC is kLocateEpc.
inline constexpr std::array<uint8_t, 12> kLocateEpc{0xAD, 0x00, 0x10, 0xCA, 0x7E, 0x00,
                                                    0x00, 0x00, 0x00, 0x00, 0x00, 0x01};
inline constexpr int8_t kLocateFar = 0x14;
inline constexpr int8_t kLocateNear = 0x5C;
inline constexpr std::chrono::milliseconds kLocatePeriod{15000};
Tag MakeLocateTag(std::chrono::steady_clock::time_point start,
                  std::chrono::milliseconds period = kLocatePeriod);

// A tag fresh from the factory, as an encoding station gets them: a TID with a serial number of
// its own (number `serial` of the batch `batch`) and a factory EPC taken from that TID, or, with
// `sharedEpc`, the one EPC the whole batch left the factory with (kFactoryEpc).
inline constexpr std::array<uint8_t, 12> kFactoryEpc{0xE2, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                     0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
Tag MakeFactoryTag(uint32_t batch, size_t serial, bool sharedEpc = false);

// An encoding station's field: empty for `gap`, one fresh tag (now and then two at once) for
// `dwell`, empty again, the next tag, and so on from `start`. The same seed gives the same tags.
struct EncodeScript {
    std::chrono::steady_clock::time_point start{};
    std::chrono::milliseconds dwell{3000};
    std::chrono::milliseconds gap{1500};
    double pairShare = 0.15;  // placements that bring two tags at once
    uint32_t seed = 1;        // which placements bring pairs; the batch of the tags' TIDs
    bool sharedFactoryEpc = false;
};

// Placement k of a script: the field holds `tags` fresh tags from `from` until `until`.
struct Placement {
    std::chrono::steady_clock::time_point from;
    std::chrono::steady_clock::time_point until;
    size_t tags;
};
Placement PlacementOf(const EncodeScript& script, size_t k);

// Writes to EPC memory that go wrong: `share` of them (0..1), drawn from `seed`. kError: the tag
// takes a part of the words (maybe none) and the write reports a failure. kWrongData: the write
// reports success but one bit of the words written is wrong.
enum class WriteFault { kError, kWrongData };
struct WriteFaults {
    double share = 0.0;
    WriteFault kind = WriteFault::kError;
    uint32_t seed = 1;
};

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
    // Tags that answer an inventory (in the field and not killed).
    std::vector<size_t> Visible() const;

    // Puts a tag into the field; returns its index, which stays its own.
    size_t Place(Tag tag);
    // Takes tag i out of the field.
    void Remove(size_t i);
    // From now on the field follows the script (Advance moves it on); the tags in the field are
    // taken out.
    void SetEncodeScript(const EncodeScript& script);
    // Brings the field to its state at `now`: the script's tags placed and taken out in order.
    // Readers call it before every round and access.
    void Advance(std::chrono::steady_clock::time_point now);
    void SetWriteFaults(const WriteFaults& faults);
    // The live tags whose EPC starts with the given bytes: more than one when tags share an EPC,
    // as tags that leave a factory with one EPC do.
    std::vector<size_t> FindByEpc(const uint8_t* epc, size_t length) const;
    // Of the tags a select named, the one that answers an access: the only one still in the
    // field, or, where several are, whichever wins the slot this time.
    std::optional<size_t> Winner(const std::vector<size_t>& named, std::mt19937& random) const;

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
    bool Gone(size_t i) const;  // not there to be accessed: unknown, killed or out of the field
    bool Secured(size_t i, uint32_t password) const;
    // Applies a write fault, if one is drawn, to a write of `data` at `at` in EPC memory.
    Access FaultyWrite(std::vector<uint8_t>& memory, size_t at, const std::vector<uint8_t>& data);

    std::vector<Tag> tags_;
    std::optional<EncodeScript> script_;
    size_t nextPlacement_ = 0;
    size_t nextSerial_ = 0;
    std::vector<size_t> placed_;  // the tags of the script's current placement
    WriteFaults writeFaults_;
    std::mt19937 faultRandom_{1};
};

}  // namespace readersim
