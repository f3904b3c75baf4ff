/*
 * Models RFID tags as memory banks with locks and passwords, and a population of them that a
 * reader takes inventory of and accesses. Demo, Field and Assorted build fixed populations through
 * MakeTag; an encode script instead has Advance place and remove factory tags as time passes.
 * Round and FindByEpc yield indexes into tags_, which Read, Write, Lock and Kill take. No method
 * here erases a tag: leaving the field or being killed only sets a flag, so an index handed out
 * earlier keeps naming the same tag.
 */
#include "readersim/tags.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace readersim {
namespace {

constexpr size_t kPcOffset = 2;  // the EPC bank starts with its CRC word
constexpr size_t kEpcOffset = 4;

// The bytes are widened before the shift, since a plain int would overflow on a top byte of 0x80
// or more. The caller makes sure that four bytes are there.
uint32_t BigEndian32(const std::vector<uint8_t>& bytes, size_t at) {
    return uint32_t{bytes[at]} << 24 | uint32_t{bytes[at + 1]} << 16 |
           uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
}

// The lock area guarding a word of a bank.
int AreaOf(int bank, size_t wordPointer) {
    // The reserved bank alone has two areas: words 0 and 1 are the kill password, the words after
    // them the access password, in step with byte offsets 0 and 4 in the getters below.
    switch (bank) {
        case kReserved:
            return wordPointer < 2 ? kKillPassword : kAccessPassword;
        case kEpc:
            return kEpcMemory;
        case kTid:
            return kTidMemory;
        default:
            return kUserMemory;
    }
}

}  // namespace

std::vector<uint8_t> Tag::PcEpc() const {
    const auto& epc = banks[kEpc];
    if (epc.size() < kEpcOffset) return {};
    // The top five bits of the PC count the EPC's words: 0x30 >> 3 is 6, so 12 bytes, ending at
    // byte 16. A host that rewrites the PC thereby changes the EPC's length, and a count beyond
    // the bank is cut at its end.
    size_t words = epc[kPcOffset] >> 3;
    size_t end = std::min(epc.size(), kEpcOffset + 2 * words);
    return {epc.begin() + kPcOffset, epc.begin() + static_cast<std::ptrdiff_t>(end)};
}

std::vector<uint8_t> Tag::Epc() const {
    auto pcEpc = PcEpc();
    return pcEpc.size() < 2 ? std::vector<uint8_t>{}
                            : std::vector<uint8_t>(pcEpc.begin() + 2, pcEpc.end());
}

int8_t Tag::SignalAt(std::chrono::steady_clock::time_point now) const {
    if (sweepPeriod.count() <= 0) return signal;
    // Cycles of 0, 0.25 and 0.5 give a closeness of 0, 0.5 and 1, so the signal climbs from
    // sweepLow to sweepHigh in half a period and falls back in the other half.
    const double cycles = std::chrono::duration<double, std::milli>(now - sweepStart).count() /
                          static_cast<double>(sweepPeriod.count());
    // 0 far away, 1 at the antenna; the walk is slow at both turns, like a person's.
    const double closeness = (1.0 - std::cos(2.0 * std::numbers::pi * cycles)) / 2.0;
    return static_cast<int8_t>(std::lround(sweepLow + (sweepHigh - sweepLow) * closeness));
}

uint32_t Tag::KillPassword() const {
    // Reads without a size check: the reserved bank must keep the 8 bytes MakeTag gives it.
    return BigEndian32(banks[kReserved], 0);
}
uint32_t Tag::AccessPassword() const {
    return BigEndian32(banks[kReserved], 4);
}

// Builds the banks so that PcEpc and Epc give back what was passed in. Designer 0x801 with model
// 0x105 makes a TID that begins E2 80 11 05.
Tag MakeTag(const std::vector<uint8_t>& epc, uint16_t designer, uint16_t model) {
    Tag tag;
    // Zero passwords leave the tag open to access without a password and impossible to kill.
    tag.banks[kReserved].assign(8, 0);
    // 12 bytes are 6 words, and 6 << 11 is 0x3000, stored as 30 00. The field has five bits, so an
    // EPC may be at most 31 words long.
    const uint16_t pc = static_cast<uint16_t>((epc.size() / 2) << 11);
    tag.banks[kEpc] = {0x00, 0x00, static_cast<uint8_t>(pc >> 8), static_cast<uint8_t>(pc)};
    tag.banks[kEpc].insert(tag.banks[kEpc].end(), epc.begin(), epc.end());
    // TID: class E2, 12-bit mask designer, 12-bit model, then a serial number.
    tag.banks[kTid] = {0xE2, static_cast<uint8_t>(designer >> 4),
                       static_cast<uint8_t>((designer & 0x0F) << 4 | (model >> 8)),
                       static_cast<uint8_t>(model)};
    // The serial counts up from the EPC's last byte, 05 giving 05 to 0C. MakeFactoryTag and Field
    // write their own serials over it.
    const uint8_t serialSeed = epc.empty() ? 0 : epc.back();
    for (size_t i = 0; i < 8; ++i)
        tag.banks[kTid].push_back(static_cast<uint8_t>(serialSeed + i));
    tag.banks[kUser].assign(32, 0);
    return tag;
}

Tag MakeLocateTag(std::chrono::steady_clock::time_point start, std::chrono::milliseconds period) {
    Tag tag = MakeTag({kLocateEpc.begin(), kLocateEpc.end()}, 0x806, 0x894);
    tag.sweepPeriod = period;
    tag.sweepStart = start;
    tag.sweepLow = kLocateFar;
    tag.sweepHigh = kLocateNear;
    // SignalAt returns this when the period is zero or less, so such a tag stays far away.
    tag.signal = kLocateFar;
    return tag;
}

TagPopulation TagPopulation::Demo(size_t count) {
    static constexpr std::array<std::pair<uint16_t, uint16_t>, 3> kChips{
        {{0x801, 0x105}, {0x806, 0x893}, {0x003, 0x412}}};
    std::vector<Tag> tags;
    for (size_t i = 0; i < count; ++i) {
        std::vector<uint8_t> epc{0x30, 0x08, 0x33, 0xB2, 0xDD, 0xD9, 0x01, 0x40, 0x00, 0x00};
        // The index fills the last two bytes, tag 300 ending in 01 2C, which keeps up to 65536
        // EPCs distinct.
        epc.push_back(static_cast<uint8_t>(i >> 8));
        epc.push_back(static_cast<uint8_t>(i));
        auto [designer, model] = kChips[i % kChips.size()];
        tags.push_back(MakeTag(epc, designer, model));
        // Signals climb from 0x30 to 0x4F and start over at tag 32.
        tags.back().signal = static_cast<int8_t>(0x30 + i % 32);
    }
    return TagPopulation(std::move(tags));
}

namespace {

// Chips of the field: mask designers of the tag access dialog's vendor table, each under one of
// its two identifiers, with a few model numbers apiece.
struct Chip {
    uint16_t designer;
    // A chip with only two different models repeats one to fill the array, so Field draws that one
    // twice as often. MakeFactoryTag and Assorted use just the first.
    std::array<uint16_t, 3> models;
};
constexpr std::array<Chip, 9> kFieldChips{{
    {0x801, {0x105, 0x1A0, 0x190}},
    {0x806, {0x893, 0x80D, 0x894}},
    {0x003, {0x412, 0x414, 0x412}},
    {0x80B, {0x0D1, 0x0D3, 0x0D1}},
    {0x807, {0x052, 0x053, 0x052}},
    {0x80F, {0x0B2, 0x0B3, 0x0B2}},
    {0x01B, {0x021, 0x022, 0x021}},
    {0x822, {0x020, 0x020, 0x031}},
    {0x805, {0x160, 0x161, 0x160}},
}};

constexpr int8_t kWeakestSignal = 0x18;
// Signals run from 24 to 87; with the spread of 4 they stay within 20 to 91, well inside an
// int8_t.
constexpr int kSignalRange = 0x40;
constexpr int8_t kFieldSignalSpread = 4;
constexpr size_t kWanderEvery = 6;  // one tag in this many wanders in and out
constexpr int kShortestWanderMs = 4000;
constexpr int kLongestWanderMs = 15000;

std::vector<uint8_t> RandomBytes(std::mt19937& random, size_t count) {
    std::vector<uint8_t> bytes(count);
    for (auto& b : bytes)
        b = static_cast<uint8_t>(random());
    return bytes;
}

// EPC words of a field tag: mostly 96-bit, now and then 64 or 128.
size_t FieldEpcWords(std::mt19937& random) {
    switch (random() % 10) {
        case 0:
            return 4;
        case 1:
            return 8;
        default:
            return 6;
    }
}

// An EPC as tags leave a factory or a printer: an encoded header byte, then numbers.
std::vector<uint8_t> FieldEpc(std::mt19937& random, size_t words, size_t serial) {
    static constexpr std::array<uint8_t, 4> kHeaders{0x30, 0xE2, 0x35, 0xAD};
    std::vector<uint8_t> epc = RandomBytes(random, 2 * words);
    epc[0] = kHeaders[random() % kHeaders.size()];
    // The serial makes the EPCs of up to 65536 tags differ even where the random bytes agree. It
    // needs at least 2 words, or it would overwrite the header.
    epc[epc.size() - 2] = static_cast<uint8_t>(serial >> 8);
    epc.back() = static_cast<uint8_t>(serial);
    return epc;
}

}  // namespace

namespace {

// A well-stirred 32-bit number, so that placement k of a script is known without its forerunners.
uint32_t Mix(uint32_t x) {
    // Each step can be undone, the multipliers being odd, so different inputs never give the same
    // result. Products wrap at 32 bits, which is well defined for unsigned numbers.
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

// Overwrites four bytes that must already exist; the vector does not grow.
void PutBigEndian32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (size_t i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

constexpr size_t kTidSerialOffset = 4;

}  // namespace

Tag MakeFactoryTag(uint32_t batch, size_t serial, bool sharedEpc) {
    // The chip hangs on the batch alone, so a whole batch shares one designer and model, like a
    // roll of labels.
    const Chip& chip = kFieldChips[Mix(batch) % kFieldChips.size()];
    Tag tag = MakeTag({kFactoryEpc.begin(), kFactoryEpc.end()}, chip.designer, chip.models[0]);
    // The batch fills the first half of the TID serial number and the tag's number the second,
    // so no two tags of a batch share a TID.
    auto& tid = tag.banks[kTid];
    PutBigEndian32(tid, kTidSerialOffset, Mix(batch + 1));
    PutBigEndian32(tid, kTidSerialOffset + 4, static_cast<uint32_t>(serial));
    if (!sharedEpc) {
        // Many chips leave the factory with an EPC made of their TID.
        auto& epc = tag.banks[kEpc];
        // Overwrites in place without growing the bank, so kFactoryEpc has to be at least as long
        // as the 12-byte TID. The PC keeps the length set by MakeTag.
        std::copy(tid.begin(), tid.end(), epc.begin() + kEpcOffset);
    }
    return tag;
}

Placement PlacementOf(const EncodeScript& script, size_t k) {
    // Each placement follows a gap: with a gap of 2 s and a dwell of 3 s, placement 0 lasts from 2
    // s to 5 s after the start and placement 1 from 7 s to 10 s.
    const auto from = script.start + script.gap + k * (script.dwell + script.gap);
    // Dividing by 2 to the 32nd gives a number from 0 up to but not including 1, so a pairShare of
    // 0 never makes a pair and 1 always does.
    const double draw = Mix(script.seed ^ Mix(static_cast<uint32_t>(k))) / 4294967296.0;
    return {from, from + script.dwell, draw < script.pairShare ? size_t{2} : size_t{1}};
}

TagPopulation TagPopulation::Field(size_t count, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<Tag> tags;
    for (size_t i = 0; i < count; ++i) {
        const Chip& chip = kFieldChips[random() % kFieldChips.size()];
        Tag tag = MakeTag(FieldEpc(random, FieldEpcWords(random), i), chip.designer,
                          chip.models[random() % chip.models.size()]);
        // The TID's last 8 bytes become a random serial number.
        const auto serial = RandomBytes(random, 8);
        std::copy(serial.begin(), serial.end(), tag.banks[kTid].end() - serial.size());
        tag.signal =
            static_cast<int8_t>(kWeakestSignal + static_cast<int>(random() % kSignalRange));
        // Applied by Round at each answer. The chance below uses the tag's base signal: 24 gives
        // 0.55, 56 gives 0.775 and 87 about 0.99.
        tag.signalSpread = kFieldSignalSpread;
        // Strong tags answer nearly every round, weak ones miss more often.
        tag.answerChance = 0.55 + 0.45 * (tag.signal - kWeakestSignal) / kSignalRange;
        // Tags 5, 11, 17 and so on wander, so a field of fewer than six has none that does.
        if (i % kWanderEvery == kWanderEvery - 1) {
            tag.wanderPeriod = std::chrono::milliseconds(
                kShortestWanderMs + random() % (kLongestWanderMs - kShortestWanderMs));
            // Present for 40 to 80 percent of each period; the random phase keeps the wanderers
            // from coming and going together.
            tag.presentShare = 0.4 + 0.4 * unit(random);
            tag.wanderPhase = unit(random);
        }
        tags.push_back(std::move(tag));
    }
    return TagPopulation(std::move(tags));
}

TagPopulation TagPopulation::Assorted(size_t count, double answerChance, uint32_t seed) {
    constexpr size_t kLongestEpcWords = 31;
    std::mt19937 random(seed);
    std::vector<Tag> tags;
    for (size_t i = 0; i < count; ++i) {
        // Every length from 1 word up turns up before any repeats.
        const size_t words = 1 + i % kLongestEpcWords;
        const Chip& chip = kFieldChips[i % kFieldChips.size()];
        std::vector<uint8_t> epc = RandomBytes(random, 2 * words);
        epc.back() = static_cast<uint8_t>(i);
        Tag tag = MakeTag(epc, chip.designer, chip.models[0]);
        tag.signal = static_cast<int8_t>(kWeakestSignal + static_cast<int>(i % kSignalRange));
        tag.answerChance = answerChance;
        tags.push_back(std::move(tag));
    }
    return TagPopulation(std::move(tags));
}

std::vector<TagPopulation::Answer> TagPopulation::Round(
    std::mt19937& random, std::chrono::steady_clock::time_point now) const {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // Wandering follows the clock's own epoch, so two rounds at the same moment agree on who is
    // present, whatever happened before.
    const double nowMs = std::chrono::duration<double, std::milli>(now.time_since_epoch()).count();
    std::vector<Answer> answers;
    for (size_t i : Visible()) {
        const Tag& tag = tags_[i];
        if (tag.wanderPeriod.count() > 0) {
            const double cycles = nowMs / static_cast<double>(tag.wanderPeriod.count());
            // With a period of 10 s, a phase of 0.25 and a share of 0.6, 23 s gives 2.55 and the
            // tag is present; at 24 s it is 2.65 and the tag is away.
            if (std::fmod(cycles + tag.wanderPhase, 1.0) >= tag.presentShare) continue;
        }
        // A tag that always answers uses up no random number here.
        if (tag.answerChance < 1.0 && unit(random) >= tag.answerChance) continue;
        int8_t signal = tag.SignalAt(now);
        if (tag.signalSpread > 0) {
            // A spread of 4 adds -4 to 4, so a signal of 48 reads as 44 to 52.
            const int varied =
                signal + static_cast<int>(random() % (2 * tag.signalSpread + 1)) - tag.signalSpread;
            // A signal of 0 reads as "none" to the host.
            signal = static_cast<int8_t>(std::clamp(varied, 1, 127));
        }
        answers.push_back({i, signal});
    }
    return answers;
}

std::vector<size_t> TagPopulation::Visible() const {
    std::vector<size_t> visible;
    for (size_t i = 0; i < tags_.size(); ++i)
        if (!tags_[i].killed && tags_[i].inField) visible.push_back(i);
    return visible;
}

// The index returned stays good after Remove, so what was written to a tag can still be looked at.
size_t TagPopulation::Place(Tag tag) {
    tag.inField = true;
    tags_.push_back(std::move(tag));
    return tags_.size() - 1;
}

void TagPopulation::Remove(size_t i) {
    if (i < tags_.size()) tags_[i].inField = false;
}

void TagPopulation::SetEncodeScript(const EncodeScript& script) {
    // Tags placed by hand leave as well, but stay in tags_, so new tags get higher indexes.
    for (auto& tag : tags_)
        tag.inField = false;
    script_ = script;
    nextPlacement_ = 0;
    // Serials restart with the script, so the same seed yields the same tags again.
    nextSerial_ = 0;
    placed_.clear();
}

// Catches up with the script in one call, however many placements have come and gone since the
// last. The sum of dwell and gap must be positive, since it alone moves later placements beyond
// now.
void TagPopulation::Advance(std::chrono::steady_clock::time_point now) {
    if (!script_) return;
    for (;;) {
        const Placement placement = PlacementOf(*script_, nextPlacement_);
        // Empty means the current placement has not been laid down yet; a placement has at least
        // one tag, so the list is filled from then until its time is up.
        if (placed_.empty()) {
            if (now < placement.from) return;
            // Placed even when already due out, so the tags' numbers follow the script, not the
            // moments a reader happened to look.
            for (size_t t = 0; t < placement.tags; ++t)
                placed_.push_back(
                    Place(MakeFactoryTag(script_->seed, nextSerial_++, script_->sharedFactoryEpc)));
        }
        if (now < placement.until) return;
        for (size_t i : placed_)
            Remove(i);
        placed_.clear();
        ++nextPlacement_;
    }
}

void TagPopulation::SetWriteFaults(const WriteFaults& faults) {
    writeFaults_ = faults;
    // Reseeding makes the same writes meet the same faults, and a generator of its own keeps them
    // apart from the random numbers of Round.
    faultRandom_.seed(faults.seed);
}

std::vector<size_t> TagPopulation::FindByEpc(const uint8_t* epc, size_t length) const {
    std::vector<size_t> found;
    for (size_t i : Visible()) {
        auto own = tags_[i].Epc();
        // Matches a prefix: a length of 0 finds every visible tag, and a longer pattern than the
        // tag's EPC finds nothing.
        if (own.size() >= length && std::equal(epc, epc + length, own.begin())) found.push_back(i);
    }
    return found;
}

std::optional<size_t> TagPopulation::Winner(const std::vector<size_t>& named,
                                            std::mt19937& random) const {
    std::vector<size_t> present;
    for (size_t i : named)
        if (!Gone(i)) present.push_back(i);
    // Tags with equal EPCs all answer to the name, so chance decides which one the access reaches.
    if (present.size() > 1) return present[random() % present.size()];
    if (!present.empty()) return present.front();
    // The named tag left: an access finds no tag.
    return named.empty() ? std::nullopt : std::optional(named.front());
}

bool TagPopulation::Gone(size_t i) const {
    return i >= tags_.size() || tags_[i].killed || !tags_[i].inField;
}

// An access password of zero guards nothing. Callers rule out a bad index with Gone first.
bool TagPopulation::Secured(size_t i, uint32_t password) const {
    uint32_t access = tags_[i].AccessPassword();
    return access == 0 || password == access;
}

Access TagPopulation::Read(size_t i, int bank, size_t wordPointer, size_t wordCount,
                           std::vector<uint8_t>* out) const {
    if (Gone(i)) return Access::kNoTag;
    if (bank < 0 || bank > kUser) return Access::kOutOfRange;
    const auto& memory = tags_[i].banks[bank];
    // Four words fill the reserved bank, so pointer 2 with count 2 fits and count 3 does not. A
    // count of 0 is allowed and reads nothing.
    if (2 * (wordPointer + wordCount) > memory.size()) return Access::kOutOfRange;
    // Locks hide only the passwords from reading; elsewhere they guard writing. No password comes
    // in here, so an area open only to a secured reader counts as locked.
    if (bank == kReserved) {
        for (size_t w = wordPointer; w < wordPointer + wordCount; ++w) {
            LockAction lock = tags_[i].locks[AreaOf(bank, w)];
            if (lock == kNeverAccessible || lock == kSecuredAccessible) return Access::kLocked;
        }
    }
    out->assign(memory.begin() + static_cast<std::ptrdiff_t>(2 * wordPointer),
                memory.begin() + static_cast<std::ptrdiff_t>(2 * (wordPointer + wordCount)));
    return Access::kOk;
}

Access TagPopulation::Write(size_t i, int bank, size_t wordPointer,
                            const std::vector<uint8_t>& data, uint32_t password) {
    if (Gone(i)) return Access::kNoTag;
    if (bank < 0 || bank > kUser) return Access::kOutOfRange;
    // Zero means no password was given. Any other value must match, even on a tag whose areas are
    // unlocked.
    if (password != 0 && password != tags_[i].AccessPassword()) return Access::kWrongPassword;
    auto& memory = tags_[i].banks[bank];
    // An odd last byte is dropped: 3 bytes write one word.
    const size_t words = data.size() / 2;
    if (bank == kTid || 2 * (wordPointer + words) > memory.size()) return Access::kOutOfRange;
    // All words are checked before the first is written, so a write that runs from the kill into
    // the access password cannot stop halfway at a lock.
    for (size_t w = wordPointer; w < wordPointer + words; ++w) {
        LockAction lock = tags_[i].locks[AreaOf(bank, w)];
        if (lock == kNeverAccessible || (lock == kSecuredAccessible && !Secured(i, password)))
            return Access::kLocked;
    }
    const std::vector<uint8_t> taken(data.begin(),
                                     data.begin() + static_cast<std::ptrdiff_t>(2 * words));
    if (bank == kEpc) {
        const Access result = FaultyWrite(memory, 2 * wordPointer, taken);
        // The tag goes even if the write failed, so a host that wants to verify or retry finds no
        // tag.
        if (tags_[i].liftedAfterEpcWrite) tags_[i].inField = false;
        return result;
    }
    std::copy(taken.begin(), taken.end(),
              memory.begin() + static_cast<std::ptrdiff_t>(2 * wordPointer));
    return Access::kOk;
}

Access TagPopulation::FaultyWrite(std::vector<uint8_t>& memory, size_t at,
                                  const std::vector<uint8_t>& data) {
    const auto put = [&](size_t bytes) {
        std::copy(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(bytes),
                  memory.begin() + static_cast<std::ptrdiff_t>(at));
    };
    const size_t words = data.size() / 2;
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // The first two tests spare the draw when no fault is possible. A share of 1 always faults, as
    // unit stays below 1.
    if (words == 0 || writeFaults_.share <= 0 || unit(faultRandom_) >= writeFaults_.share) {
        put(data.size());
        return Access::kOk;
    }
    if (writeFaults_.kind == WriteFault::kError) {
        // Gen2 writes word by word: the words before the failing one stay written.
        put(2 * (faultRandom_() % words));
        return Access::kWriteFailed;
    }
    put(data.size());
    // Flips one bit yet reports success, so only reading back shows it. Bit 19 is bit 3 of the
    // third byte, mask 0x08.
    const size_t bit = faultRandom_() % (16 * words);
    memory[at + bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
    return Access::kOk;
}

Access TagPopulation::Lock(size_t i, int area, int action, uint32_t password) {
    if (Gone(i)) return Access::kNoTag;
    if (area < 0 || area > kUserMemory || action < 0 || action > kNeverAccessible)
        return Access::kOutOfRange;
    if (!Secured(i, password)) return Access::kWrongPassword;
    // Asking for the permanent state already in force still succeeds; only a different action is
    // refused.
    LockAction& lock = tags_[i].locks[area];
    // Permanent states cannot be changed once set.
    if ((lock == kAlwaysAccessible || lock == kNeverAccessible) && lock != action)
        return Access::kLocked;
    lock = static_cast<LockAction>(action);
    return Access::kOk;
}

Access TagPopulation::Kill(size_t i, uint32_t password) {
    if (Gone(i)) return Access::kNoTag;
    // A tag with a zero kill password cannot be killed.
    if (tags_[i].KillPassword() == 0 || password != tags_[i].KillPassword())
        return Access::kWrongPassword;
    // Nothing here clears this again, and Gone then turns every later access away.
    tags_[i].killed = true;
    return Access::kOk;
}

}  // namespace readersim
