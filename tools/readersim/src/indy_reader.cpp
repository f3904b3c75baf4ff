/*
 * Simulates an RFID reader module that takes fixed-size packets from a host over an attached line
 * and answers with packets about a simulated tag field. OnBytes cuts the incoming stream into
 * packets and Handle turns each into a register change, a direct answer or an action. A write to
 * the command register makes BuildRun prepare a run of packets, which StartRun gives to a thread
 * of its own, where RunLoop sends them one by one. The host sets up a command by writing its
 * parameter registers first and the command register last. One mutex guards the shared state; it
 * is released while a run's packet is written and while a run's thread is joined, so that a
 * control packet can stop a run under way.
 */
#include "readersim/indy_reader.h"

#include <algorithm>
#include <thread>

namespace readersim {
namespace {

// Host packets: the first byte says which kind.
constexpr uint8_t kRegisterWrite = 0x01;
constexpr uint8_t kControl = 0x40;
constexpr uint8_t kQuery = 0xC0;
// Second byte of a control packet. Handle tests for the range from cancel to abort, so these three
// must stay consecutive.
constexpr uint8_t kControlCancel = 0x01;
constexpr uint8_t kControlReset = 0x02;
constexpr uint8_t kControlAbort = 0x03;
constexpr uint8_t kQuerySerialNumber = 0x06;

constexpr uint16_t kRegSelectConfig = 0x0801;
constexpr uint16_t kRegSelectBank = 0x0802;
constexpr uint16_t kRegSelectPointer = 0x0803;
constexpr uint16_t kRegSelectLength = 0x0804;
// First of three consecutive registers that together hold the 96 mask bits.
constexpr uint16_t kRegSelectMask = 0x0805;
constexpr uint16_t kRegAccessBank = 0x0A02;
constexpr uint16_t kRegAccessPointer = 0x0A03;
constexpr uint16_t kRegAccessCount = 0x0A04;
constexpr uint16_t kRegLockConfig = 0x0A05;
constexpr uint16_t kRegAccessPassword = 0x0A06;
constexpr uint16_t kRegKillPassword = 0x0A07;
// Register of the first word to write; word i is taken from this address plus i.
constexpr uint16_t kRegWriteData = 0x0A09;
// Writing this register starts a run; a write to another register is just stored.
constexpr uint16_t kRegCommand = 0xF000;

constexpr uint32_t kSelectEnabled = 0x01;
constexpr size_t kSelectMaskBits = 96;  // three mask registers
constexpr uint32_t kLockMaskShift = 10;
constexpr uint32_t kLockFieldBits = 0x3FF;
// The host can put any 32-bit value in the count register; this cap bounds the loop that collects
// the words to write.
constexpr size_t kMaxWordCount = 0xFFFF;

constexpr uint32_t kCmdInventory = 0x0F;
constexpr uint32_t kCmdRead = 0x10;
constexpr uint32_t kCmdWrite = 0x11;
constexpr uint32_t kCmdLock = 0x12;
constexpr uint32_t kCmdKill = 0x13;

// Response packets.
constexpr uint8_t kPacketVersion = 0x01;
constexpr size_t kHeaderBytes = 8;
constexpr uint16_t kPacketCommandBegin = 0;
constexpr uint16_t kPacketCommandEnd = 1;
constexpr uint16_t kPacketInventory = 5;
constexpr uint16_t kPacketTagAccess = 6;
constexpr uint8_t kFlagError = 0x01;
constexpr uint8_t kFlagBackscatterError = 0x02;
// The top two bits of the flags byte hold the number of padding bytes, 0 to 3.
constexpr unsigned kPaddingShift = 6;
constexpr size_t kFixedBodyBytes = 12;
constexpr size_t kSignalOffset = 4;
constexpr size_t kRssiOffset = 8;
constexpr size_t kAccessCommandOffset = 4;
constexpr size_t kAccessErrorOffset = 5;

constexpr uint8_t kAccessRead = 0xC2;
constexpr uint8_t kAccessWrite = 0xC3;
constexpr uint8_t kAccessKill = 0xC4;
constexpr uint8_t kAccessLock = 0xC5;
// Gen2 error codes a tag backscatters.
constexpr uint8_t kTagErrorOverrun = 0x03;
constexpr uint8_t kTagErrorLocked = 0x04;
constexpr uint8_t kTagErrorInsufficientPower = 0x0B;

constexpr uint8_t kDescriptorTypeString = 0x03;
constexpr auto kEmptyRoundTime = std::chrono::milliseconds(10);
// With 126 characters the length byte is 2 + 2 * 126 = 254; one more would give 256, which does
// not fit in a byte.
constexpr size_t kMaxDescriptorChars = 126;  // the length byte counts the 2-byte head too

bool StartsHostPacket(uint8_t byte) {
    return byte == kRegisterWrite || byte == kControl || byte == kQuery;
}

// Each byte is widened before its shift, so a top byte of 0x80 or more does not run into the sign
// bit of an int.
uint32_t LittleEndian32(const uint8_t* bytes) {
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
           uint32_t{bytes[3]} << 24;
}

// Overwrites four bytes in place, lowest byte first; the vector must already reach to at + 4.
void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (size_t i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// The CRC a Gen2 tag sends behind its PC and EPC.
uint16_t Crc16(const std::vector<uint8_t>& bytes) {
    // Preset to all ones, polynomial 0x1021, top bit first, and inverted at the end. The shift
    // binds tighter than the exclusive or, so the polynomial is applied to the shifted value.
    uint16_t crc = 0xFFFF;
    for (uint8_t b : bytes) {
        crc ^= static_cast<uint16_t>(b << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<uint16_t>(crc & 0x8000 ? crc << 1 ^ 0x1021 : crc << 1);
    }
    return static_cast<uint16_t>(~crc);
}

// Bit 0 is the top bit of the first byte: bit 10 lies in byte 1, shifted down by 7 - 2 = 5.
bool BitAt(const uint8_t* bytes, size_t bit) {
    return (bytes[bit / 8] >> (7 - bit % 8)) & 1;
}

// Tenths of dB, stronger for a stronger signal.
int16_t RssiOf(int8_t signal) {
    // A signal of 50 gives 500 - 1000 = -500, which is -50.0 dB. The whole int8_t range maps to
    // -2280 to 270, so the cast loses nothing.
    return static_cast<int16_t>(10 * signal - 1000);
}

}  // namespace

IndyReader::IndyReader(TagPopulation tags) : tags_(std::move(tags)) {}

// The run's thread uses this object, and destroying a std::thread that is still joinable ends the
// program, so the run must be over first.
IndyReader::~IndyReader() {
    Detach();
}

// The reader keeps only the pointer and does not own the line; the line has to live until Detach
// returns.
void IndyReader::Attach(Line* line) {
    std::lock_guard lock(mutex_);
    line_ = line;
}

// The run is stopped before line_ is cleared because SendPacket uses the line without the lock.
// StopRun takes the mutex itself, so it has to be called before the lock here. Clearing pending_
// keeps half a packet from the old line from being joined to bytes of the next; the registers stay
// as they are.
void IndyReader::Detach() {
    StopRun();
    std::lock_guard lock(mutex_);
    line_ = nullptr;
    pending_.clear();
}

void IndyReader::SetSerialNumber(std::string text) {
    std::lock_guard lock(mutex_);
    serialNumber_ = std::move(text);
}

// RunLoop and SendPacket look at the faults packet by packet, so a change during a run affects the
// packets still to come. The faked body length is the exception: it is applied when an inventory
// packet is built.
void IndyReader::SetFaults(const IndyFaults& faults) {
    std::lock_guard lock(mutex_);
    faults_ = faults;
}

void IndyReader::SetSeed(uint32_t seed) {
    std::lock_guard lock(mutex_);
    random_.seed(seed);
}

void IndyReader::SetPacketPeriod(std::chrono::microseconds period) {
    std::lock_guard lock(mutex_);
    packetPeriod_ = period;
}

std::vector<IndyReader::HostPacket> IndyReader::Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

// Counts the recorded requests, including those from before the call, so it returns at once if n
// have already arrived. False means the timeout passed first.
bool IndyReader::WaitForRequests(size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= n; });
}

// Gives nullopt for a register not written since the start or the last reset, where Reg gives 0.
std::optional<uint32_t> IndyReader::Register(uint16_t address) const {
    std::lock_guard lock(mutex_);
    auto found = registers_.find(address);
    return found == registers_.end() ? std::nullopt : std::optional(found->second);
}

// Counts the packets that runs have gone through, including those a silent fault held back; the
// serial number answer is not counted.
size_t IndyReader::PacketsSent() const {
    std::lock_guard lock(mutex_);
    return packetsSent_;
}

bool IndyReader::Running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

// A stop clears running_ before the thread is joined, so after an abort the packet then being
// written may still be leaving the line when this returns.
bool IndyReader::WaitUntilIdle(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return !running_; });
}

// Takes no lock: the caller must hold mutex_. An unwritten register reads as 0.
uint32_t IndyReader::Reg(uint16_t address) const {
    auto found = registers_.find(address);
    return found == registers_.end() ? 0 : found->second;
}

// Cut to 32 bits, so the counter wraps to 0 after about 49.7 days.
uint32_t IndyReader::MsCounter() const {
    auto elapsed = std::chrono::steady_clock::now() - started_;
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

// Bytes may come in pieces of any size: an incomplete packet waits in pending_ for the next call,
// and several packets in one call are handled in turn. The search starts again at the front of
// pending_ on each pass, because the lock is given up while a run is started or stopped.
void IndyReader::OnBytes(const uint8_t* bytes, size_t count) {
    std::unique_lock lock(mutex_);
    pending_.insert(pending_.end(), bytes, bytes + count);
    for (;;) {
        // Line noise ahead of a packet is skipped a byte at a time.
        auto start = std::find_if(pending_.begin(), pending_.end(), StartsHostPacket);
        pending_.erase(pending_.begin(), start);
        if (pending_.size() < std::tuple_size_v<HostPacket>) return;
        HostPacket packet;
        std::copy_n(pending_.begin(), packet.size(), packet.begin());
        pending_.erase(pending_.begin(), pending_.begin() + packet.size());
        requests_.push_back(packet);
        changed_.notify_all();
        std::vector<Packet> run;
        Action action = Handle(packet, &run);
        if (action == Action::kNone) continue;
        // Joining the run's thread needs the lock free.
        const bool inventory = Reg(kRegCommand) == kCmdInventory;
        lock.unlock();
        if (action == Action::kStart)
            StartRun(std::move(run), inventory);
        else
            StopRun();
        lock.lock();
    }
}

// Expects mutex_ to be held. It cannot start or stop a run itself, since that means joining a
// thread that needs the mutex, so it returns the action for OnBytes to carry out; *run is filled
// only for kStart.
IndyReader::Action IndyReader::Handle(const HostPacket& packet, std::vector<Packet>* run) {
    tags_.Advance(std::chrono::steady_clock::now());
    switch (packet[0]) {
        case kRegisterWrite: {
            // Bytes 2 and 3 hold the address and 4 to 7 the value, both lowest byte first: 01 00
            // 00 F0 0F 00 00 00 writes 0x0F to 0xF000 and so starts an inventory.
            const auto address = static_cast<uint16_t>(packet[2] | packet[3] << 8);
            const uint32_t value = LittleEndian32(packet.data() + 4);
            registers_[address] = value;
            if (address != kRegCommand) return Action::kNone;
            *run = BuildRun(value);
            return Action::kStart;
        }
        // Cancel, reset and abort all stop the run, and reset also forgets every register. Other
        // codes are ignored.
        case kControl:
            if (packet[1] == kControlReset) registers_.clear();
            return packet[1] >= kControlCancel && packet[1] <= kControlAbort ? Action::kStop
                                                                             : Action::kNone;
        case kQuery:
            if (packet[1] == kQuerySerialNumber) {
                // The descriptor is a length byte, a type byte and the text in 16-bit units, low
                // byte first: "AB" becomes 06 03 41 00 42 00.
                const size_t chars = std::min(serialNumber_.size(), kMaxDescriptorChars);
                Packet descriptor{static_cast<uint8_t>(2 + 2 * chars), kDescriptorTypeString};
                for (size_t i = 0; i < chars; ++i)
                    descriptor.insert(descriptor.end(),
                                      {static_cast<uint8_t>(serialNumber_[i]), uint8_t{0}});
                Send(descriptor);
            }
            return Action::kNone;
        default:
            return Action::kNone;
    }
}

// The header counts the body in 32-bit words, so the body is filled up with zeros and the flags
// tell the host how many to drop. A body of 14 bytes gets 2, giving 4 words, 0x80 in the flags and
// a packet of 24 bytes. The outer remainder turns a padding of 4 into 0. Header bytes 6 and 7 stay
// zero.
IndyReader::Packet IndyReader::MakePacket(uint16_t type, uint8_t flags,
                                          std::vector<uint8_t> body) const {
    const size_t padding = (4 - body.size() % 4) % 4;
    body.resize(body.size() + padding);
    const size_t words = body.size() / 4;
    // Sized up front: g++ 12 misreads an insert behind a braced list as an overflow.
    Packet packet(kHeaderBytes + body.size(), 0);
    packet[0] = kPacketVersion;
    packet[1] = static_cast<uint8_t>(flags | padding << kPaddingShift);
    packet[2] = static_cast<uint8_t>(type);
    packet[3] = static_cast<uint8_t>(type >> 8);
    packet[4] = static_cast<uint8_t>(words);
    packet[5] = static_cast<uint8_t>(words >> 8);
    std::copy(body.begin(), body.end(), packet.begin() + kHeaderBytes);
    return packet;
}

// The tags are read or changed here, before the first packet leaves; stopping the run later does
// not undo a write, lock or kill. If the command is unknown or no tag answers, the run is just the
// begin and end packets. RunLoop counts on the end packet being last.
std::vector<IndyReader::Packet> IndyReader::BuildRun(uint32_t command) {
    std::vector<uint8_t> begin(8);
    Put32(begin, 0, command);
    Put32(begin, 4, MsCounter());
    std::vector<Packet> run{MakePacket(kPacketCommandBegin, 0, std::move(begin))};
    if (command == kCmdInventory) {
        for (const auto& answer : tags_.Round(random_, std::chrono::steady_clock::now()))
            run.push_back(InventoryPacket(answer.tag, answer.signal));
    } else if (auto access = TagAccessPacket(command)) {
        run.push_back(std::move(*access));
    }
    std::vector<uint8_t> end(8);  // ms counter, then status 0
    Put32(end, 0, MsCounter());
    run.push_back(MakePacket(kPacketCommandEnd, 0, std::move(end)));
    return run;
}

// The parameter tag is an index into tags_.tags(). Behind the 12 fixed bytes come PC and EPC, then
// their CRC with the high byte first, unlike the RSSI, which has its low byte first.
IndyReader::Packet IndyReader::InventoryPacket(size_t tag, int8_t signal) const {
    const Tag& t = tags_.tags()[tag];
    std::vector<uint8_t> body(kFixedBodyBytes);
    Put32(body, 0, MsCounter());
    body[kSignalOffset] = static_cast<uint8_t>(signal);
    const auto rssi = static_cast<uint16_t>(RssiOf(signal));
    body[kRssiOffset] = static_cast<uint8_t>(rssi);
    body[kRssiOffset + 1] = static_cast<uint8_t>(rssi >> 8);
    const std::vector<uint8_t> pcEpc = t.PcEpc();
    const uint16_t crc = Crc16(pcEpc);
    body.insert(body.end(), pcEpc.begin(), pcEpc.end());
    body.insert(body.end(), {static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc)});
    Packet packet = MakePacket(kPacketInventory, 0, std::move(body));
    // Only the length in the header is changed; the body keeps its true size, so the two disagree
    // on purpose.
    if (faults_.inventoryBodyWords) {
        packet[4] = static_cast<uint8_t>(*faults_.inventoryBodyWords);
        packet[5] = static_cast<uint8_t>(*faults_.inventoryBodyWords >> 8);
    }
    return packet;
}

// Finds the tag an access command works on. Without an enabled select it is the first visible tag;
// otherwise the mask is compared bit by bit with the chosen bank from the pointer on. A length of
// 0 matches each visible tag whose bank reaches as far as the pointer.
std::optional<size_t> IndyReader::AddressedTag() {
    const std::vector<size_t> visible = tags_.Visible();
    if (!(Reg(kRegSelectConfig) & kSelectEnabled))
        return visible.empty() ? std::nullopt : std::optional(visible.front());
    const uint32_t bank = Reg(kRegSelectBank);
    const size_t pointer = Reg(kRegSelectPointer);
    const size_t bits = std::min<size_t>(Reg(kRegSelectLength), kSelectMaskBits);
    // Each register's lowest byte comes first in the mask, while bits are compared from the top of
    // each byte: with 0xE2 in the first register the first eight bits compared are 11100010.
    std::vector<uint8_t> mask(kSelectMaskBits / 8);
    for (size_t r = 0; r < kSelectMaskBits / 32; ++r)
        Put32(mask, 4 * r, Reg(static_cast<uint16_t>(kRegSelectMask + r)));
    // The bank is used as an index below, so it has to be checked first.
    if (bank > kUser) return std::nullopt;
    std::vector<size_t> matching;
    for (size_t i : visible) {
        const auto& memory = tags_.tags()[i].banks[bank];
        // A tag whose bank ends before the compared range cannot match: pointer 32 with 96 bits
        // needs 16 bytes. The check also keeps BitAt inside the memory.
        if (pointer + bits > 8 * memory.size()) continue;
        bool match = true;
        for (size_t b = 0; b < bits && match; ++b)
            match = BitAt(memory.data(), pointer + b) == BitAt(mask.data(), b);
        if (match) matching.push_back(i);
    }
    // Tags that all match the select contend for the access; one wins the slot.
    return tags_.Winner(matching, random_);
}

// Carries out one access command at once and returns its answer. Nullopt, for no tag or an unknown
// command, makes BuildRun leave the access packet out.
std::optional<IndyReader::Packet> IndyReader::TagAccessPacket(uint32_t command) {
    const std::optional<size_t> tag = AddressedTag();
    if (!tag) return std::nullopt;
    const int bank = static_cast<int>(Reg(kRegAccessBank));
    const size_t pointer = Reg(kRegAccessPointer);
    const size_t count = std::min<size_t>(Reg(kRegAccessCount), kMaxWordCount);
    const uint32_t password = Reg(kRegAccessPassword);
    std::vector<uint8_t> data;
    Access result = Access::kOk;
    uint8_t accessCommand = 0;
    switch (command) {
        case kCmdRead:
            accessCommand = kAccessRead;
            result = tags_.Read(*tag, bank, pointer, count, &data);
            break;
        case kCmdWrite: {
            accessCommand = kAccessWrite;
            std::vector<uint8_t> words;
            for (size_t i = 0; i < count; ++i) {
                // Each register carries one 16-bit word in its low half, stored high byte first:
                // 0x1234 becomes 12 34. The upper half is ignored.
                const uint32_t value = Reg(static_cast<uint16_t>(kRegWriteData + i));
                words.insert(words.end(),
                             {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)});
            }
            result = tags_.Write(*tag, bank, pointer, words, password);
            break;
        }
        case kCmdLock: {
            accessCommand = kAccessLock;
            // Action bits 0..9 and mask bits 10..19 hold a two-bit field per lock area, area 0
            // lowest; only the bits the mask names change.
            const uint32_t config = Reg(kRegLockConfig);
            const uint32_t action = config & kLockFieldBits;
            const uint32_t mask = config >> kLockMaskShift & kLockFieldBits;
            for (int area = kKillPassword; area <= kUserMemory && result == Access::kOk; ++area) {
                // Example: config 0x8020 has action 0x20 and mask 0x20, so for area 2 pair is 2
                // and the action field is 2. A current lock of 1 becomes (1 & ~2) | 2 = 3: the
                // unmasked low bit survives. Areas with an empty mask are skipped, and the loop
                // ends at the first area that fails, whose result is reported.
                const uint32_t pair = mask >> (2 * area) & 3;
                if (pair == 0) continue;
                const uint32_t current = tags_.tags()[*tag].locks[area];
                const uint32_t wanted = (current & ~pair) | (action >> (2 * area) & pair);
                result = tags_.Lock(*tag, area, static_cast<int>(wanted), password);
            }
            break;
        }
        case kCmdKill:
            accessCommand = kAccessKill;
            result = tags_.Kill(*tag, Reg(kRegKillPassword));
            break;
        default:
            return std::nullopt;
    }
    std::vector<uint8_t> body(kFixedBodyBytes);
    Put32(body, 0, MsCounter());
    body[kAccessCommandOffset] = accessCommand;
    uint8_t flags = 0;
    // Maps the outcome to flags and error byte. The backscatter flag is set only where the tag
    // itself reports an error code; data is empty except after a read.
    switch (result) {
        case Access::kOk:
            body.insert(body.end(), data.begin(), data.end());
            break;
        case Access::kWrongPassword:  // the tag stays silent: the reader sees no valid reply
            flags = kFlagError;
            break;
        case Access::kLocked:
            flags = kFlagError | kFlagBackscatterError;
            body[kAccessErrorOffset] = kTagErrorLocked;
            break;
        case Access::kOutOfRange:
            flags = kFlagError | kFlagBackscatterError;
            body[kAccessErrorOffset] = kTagErrorOverrun;
            break;
        case Access::kWriteFailed:  // too little power left to program the memory
            flags = kFlagError | kFlagBackscatterError;
            body[kAccessErrorOffset] = kTagErrorInsufficientPower;
            break;
        case Access::kNoTag:
            return std::nullopt;
    }
    return MakePacket(kPacketTagAccess, flags, std::move(body));
}

// Writes with mutex_ held by the caller, which suits the short descriptor; packets of a run go
// through SendPacket instead.
void IndyReader::Send(const Packet& bytes) {
    if (line_ == nullptr || faults_.silent || bytes.empty()) return;
    line_->Write(bytes.data(), bytes.size());
}

// Must be called without mutex_. The old run is joined first, even if it ended by itself:
// assigning to a joinable std::thread ends the program, and the old thread's last step would clear
// running_ for the new run.
void IndyReader::StartRun(std::vector<Packet> run, bool inventory) {
    StopRun();
    std::lock_guard lock(mutex_);
    running_ = true;
    runner_ = std::thread(
        [this, run = std::move(run), inventory]() mutable { RunLoop(std::move(run), inventory); });
}

// A value of 0 for everyRuns turns the pauses off.
void IndyReader::SetPauses(std::chrono::milliseconds pause, size_t everyRuns) {
    std::lock_guard lock(mutex_);
    pause_ = pause;
    pauseEvery_ = everyRuns;
}

// RunLoop reads this once at its start, so a change applies from the next run on.
void IndyReader::SetStreamUntilAbort(bool on) {
    std::lock_guard lock(mutex_);
    streamUntilAbort_ = on;
}

// Enter with the lock held; it is free during the write and held again on return, so the caller
// must check running_ and line_ afresh. The faults build on each other: the byte is flipped first,
// then the packet is halved, and the stall position counts in what remains. The flip position
// includes any garbage RunLoop put in front.
void IndyReader::SendPacket(Packet packet, size_t index, std::unique_lock<std::mutex>& lock) {
    if (line_ == nullptr || faults_.silent || packet.empty()) return;
    if (faults_.flipByte && *faults_.flipByte < packet.size())
        packet[*faults_.flipByte] ^= faults_.flipMask;
    if (faults_.cutPacket && *faults_.cutPacket == index) packet.resize(packet.size() / 2);
    // 0 means no stall, which is also the case when the position lies beyond the packet. These
    // values are copied because faults_ may change once the lock is free.
    const size_t stallAfter =
        faults_.stallMs > 0 && faults_.stallAfter < packet.size() ? faults_.stallAfter : 0;
    const auto stall = std::chrono::milliseconds(faults_.stallMs);
    // The line stays attached while a run lasts (a detach first ends the run), so the packet
    // leaves without the lock: a paced line takes its time, and an abort must get through.
    Line* line = line_;
    lock.unlock();
    if (stallAfter > 0) {
        line->Write(packet.data(), stallAfter);
        std::this_thread::sleep_for(stall);
    }
    line->Write(packet.data() + stallAfter, packet.size() - stallAfter);
    lock.lock();
}

// Must be called without mutex_ and not from the run's own thread, as RunLoop needs the lock to
// finish. Moving the thread out under the lock leaves it to a single caller to join; with no run
// there is nothing to join. The notification cuts short a pause or packet wait.
void IndyReader::StopRun() {
    std::thread runner;
    {
        std::lock_guard lock(mutex_);
        running_ = false;
        changed_.notify_all();
        runner = std::move(runner_);
    }
    if (runner.joinable()) runner.join();
}

// Body of the run's thread. It holds the lock except while waiting or writing, and those are the
// moments at which StopRun can end the run.
void IndyReader::RunLoop(std::vector<Packet> run, bool inventory) {
    std::unique_lock lock(mutex_);
    size_t bytesSent = 0;
    size_t index = 0;
    int packets = 0;
    // A streaming inventory holds back the command-end packet and sends round after round.
    const bool streaming = inventory && streamUntilAbort_;
    if (streaming) run.pop_back();
    // Only inventory runs count: with pauseEvery_ at 8, each eighth one waits before its first
    // packet.
    if (inventory && pauseEvery_ > 0 && ++runsSincePause_ >= pauseEvery_) {
        runsSincePause_ = 0;
        changed_.wait_for(lock, pause_, [&] { return !running_; });
    }
    for (;;) {
        // The index carries on across rounds: after 4 packets sent, 2 new answers are appended as
        // 4 and 5 and only these go out.
        for (; index < run.size(); ++index) {
            if (!running_ || line_ == nullptr) break;
            // A negative value turns this off, and 0 drops the line before the first packet of the
            // run.
            if (faults_.dropLineAfterPackets >= 0 && packets >= faults_.dropLineAfterPackets) {
                line_->Drop();
                break;
            }
            Packet bytes = faults_.garbageBefore;
            bytes.insert(bytes.end(), run[index].begin(), run[index].end());
            // With a limit of 100 bytes and 88 sent, a packet of 24 is shortened to 12 and the run
            // ends. Garbage bytes count towards the limit.
            const bool cut =
                faults_.cutRunAfterBytes && bytesSent + bytes.size() > *faults_.cutRunAfterBytes;
            if (cut) bytes.resize(*faults_.cutRunAfterBytes - bytesSent);
            // An abort that arrives meanwhile takes effect behind this packet, as on a real
            // reader.
            bytesSent += bytes.size();
            SendPacket(std::move(bytes), index, lock);
            ++packets;
            ++packetsSent_;
            if (cut) {
                running_ = false;
                break;
            }
            if (packetPeriod_.count() > 0)
                changed_.wait_for(lock, packetPeriod_, [&] { return !running_; });
        }
        // An index short of the end means the inner loop was broken off, so no further round may
        // follow.
        if (!streaming || !running_ || line_ == nullptr || index < run.size()) break;
        const auto now = std::chrono::steady_clock::now();
        tags_.Advance(now);
        const auto round = tags_.Round(random_, now);
        for (const auto& answer : round)
            run.push_back(InventoryPacket(answer.tag, answer.signal));
        // An empty round still takes its time on the air.
        if (round.empty()) changed_.wait_for(lock, kEmptyRoundTime, [&] { return !running_; });
    }
    // Reached on each way out of the loop, so WaitUntilIdle also wakes when a run ends by itself.
    running_ = false;
    changed_.notify_all();
}

}  // namespace readersim
