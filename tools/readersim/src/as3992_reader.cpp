/*
 * Answers a host's request frames and streams tag reports as a reader would, with faults mixed in
 * on demand. OnBytes collects incoming bytes, TakeRequest cuts frames out of them and Handle
 * answers through Answer, Send and Write, while continuous inventory runs in StreamLoop on a
 * thread of its own. Nearly all state is shared between those two threads and the caller's, so
 * mutex_ guards it, and the private helpers from TakeRequest to Handle expect it to be held
 * already. Starting and stopping the stream must happen without it, because StopStreaming joins a
 * thread that needs the same mutex. The Wait methods sleep on changed_.
 */
#include "readersim/as3992_reader.h"

#include <algorithm>
#include <thread>

namespace readersim {
namespace {

constexpr uint8_t kRequestStart0 = 0x03;
constexpr uint8_t kRequestStart1 = 0xAA;
constexpr uint8_t kAnswerStart = 0x02;
constexpr size_t kMinimumRequest = 5;
constexpr size_t kTagRecordRequestBytes = 64;
// The length travels in a single byte, so a report cannot announce more than this.
constexpr size_t kMaxReportBytes = 255;
// Four bytes of frame head, six of report head and one checksum, which leaves 255 - 11 = 244 bytes
// for tag entries.
constexpr size_t kReportOverhead = 11;
constexpr uint32_t kReportFrequency = 920625;
// Two bytes of PC and a 12-byte EPC fill this exactly; other lengths are cut or padded with zeros
// to it.
constexpr size_t kTcpEntryBytes = 14;

// XORs everything but the last byte, which is the slot for the result, so whatever placeholder
// sits there does not matter.
uint8_t Checksum(const std::vector<uint8_t>& frame) {
    uint8_t sum = 0;
    for (size_t i = 0; i + 1 < frame.size(); ++i)
        sum ^= frame[i];
    return sum;
}

// Most significant byte first: 12 34 56 78 gives 0x12345678. The widening to uint32_t comes before
// the shift so that a first byte of 0x80 or more does not run into the sign bit of an int.
uint32_t Password(const std::vector<uint8_t>& request, size_t at) {
    return uint32_t{request[at]} << 24 | uint32_t{request[at + 1]} << 16 |
           uint32_t{request[at + 2]} << 8 | request[at + 3];
}

// Length of the request frame starting at the front of bytes, 0 when unknown yet. The tag record
// add and delete requests announce 6 but always travel as 64 bytes.
size_t RequestLength(const std::vector<uint8_t>& bytes) {
    // Both the length in byte 2 and the command in byte 3 are needed, since the command can
    // overrule the length.
    if (bytes.size() < 4) return 0;
    if (bytes[3] == 0x31 || bytes[3] == 0x33) return kTagRecordRequestBytes;
    return bytes[2];
}

// Checks a request's checksum where it sits: the tag record requests carry theirs behind the data
// they announce, inside the 64 bytes they always travel as.
bool RequestChecksumValid(const std::vector<uint8_t>& frame) {
    // One past the checksum. With n data bytes from index 5 on, a tag record request has its
    // checksum at 5 + n: for n = 12 that is index 17 and end is 18. The bytes behind it are filler
    // and are not checked.
    size_t end = frame.size();
    if (frame[3] == 0x31 || frame[3] == 0x33) {
        end = size_t{frame[4]} + 6;
        if (end > frame.size()) return false;
    }
    uint8_t sum = 0;
    for (size_t i = 0; i + 1 < end; ++i)
        sum ^= frame[i];
    return sum == frame[end - 1];
}

}  // namespace

As3992Reader::As3992Reader(TagPopulation tags) : tags_(std::move(tags)) {}

// The streaming thread uses this object's members, and destroying a std::thread that is still
// joinable terminates the program, so the stream is stopped and joined first.
As3992Reader::~As3992Reader() {
    Detach();
}

void As3992Reader::Attach(Line* line) {
    std::lock_guard lock(mutex_);
    line_ = line;
}

// The stream is joined before the lock is taken, so no report is on its way to the line once line_
// is cleared. Dropping pending_ keeps half a request from the old line from being joined to the
// first bytes of the next.
void As3992Reader::Detach() {
    StopStreaming();
    std::lock_guard lock(mutex_);
    line_ = nullptr;
    pending_.clear();
}

void As3992Reader::SetReportPeriod(std::chrono::microseconds period) {
    std::lock_guard lock(mutex_);
    reportPeriod_ = period;
}

void As3992Reader::SetRoundTime(std::chrono::microseconds time) {
    std::lock_guard lock(mutex_);
    roundTime_ = time;
}

// With everyRounds 0 no pause is made. StreamLoop reads both values after each round, so a change
// also reaches a stream that is running.
void As3992Reader::SetPauses(std::chrono::milliseconds pause, size_t everyRounds) {
    std::lock_guard lock(mutex_);
    pause_ = pause;
    pauseEvery_ = everyRounds;
}

// 0 sets no limit besides the frame size. Single rounds ignore the value.
void As3992Reader::SetTagsPerReport(size_t count) {
    std::lock_guard lock(mutex_);
    tagsPerReport_ = count;
}

void As3992Reader::SetSeed(uint32_t seed) {
    std::lock_guard lock(mutex_);
    random_.seed(seed);
}

size_t As3992Reader::Refused() const {
    std::lock_guard lock(mutex_);
    return refused_;
}

void As3992Reader::SetTcpReports(bool on) {
    std::lock_guard lock(mutex_);
    tcpReports_ = on;
}

void As3992Reader::SetFaults(const As3992Faults& faults) {
    std::lock_guard lock(mutex_);
    faults_ = faults;
}

void As3992Reader::SetVersions(std::string hardware, std::string software) {
    std::lock_guard lock(mutex_);
    hardwareVersion_ = std::move(hardware);
    softwareVersion_ = std::move(software);
}

std::vector<std::vector<uint8_t>> As3992Reader::Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

// Counts requests since the reader was built, not since this call. OnBytes keeps the mutex for its
// whole batch, so by the time a waiter sees the count, the requests handled in that batch have
// been answered; a stream start or stop may still be under way.
bool As3992Reader::WaitForRequests(size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= n; });
}

size_t As3992Reader::ReportsSent() const {
    std::lock_guard lock(mutex_);
    return reportsSent_;
}

bool As3992Reader::Streaming() const {
    std::lock_guard lock(mutex_);
    return streaming_;
}

As3992Settings As3992Reader::Settings() const {
    std::lock_guard lock(mutex_);
    return settings_;
}

void As3992Reader::SetSettings(const As3992Settings& settings) {
    std::lock_guard lock(mutex_);
    settings_ = settings;
}

std::vector<std::vector<uint8_t>> As3992Reader::TagRecords() const {
    std::lock_guard lock(mutex_);
    return tagRecords_;
}

// Moves the next whole request out of pending_. False means that more bytes are needed; what has
// arrived of a request stays for the next call.
bool As3992Reader::TakeRequest(Frame* request) {
    for (;;) {
        // Anything before a frame start (heartbeats, line noise) is not a request.
        auto begin = std::find(pending_.begin(), pending_.end(), kRequestStart0);
        pending_.erase(pending_.begin(), begin);
        // A start byte that is still alone is kept, as its second byte may come with the next
        // delivery. With a wrong second byte only the first is dropped, because the second may
        // itself begin a frame.
        if (pending_.size() >= 2 && pending_[1] != kRequestStart1) {
            pending_.erase(pending_.begin());
            continue;
        }
        size_t length = RequestLength(pending_);
        if (length == 0) return false;
        // Two start bytes, length, command and checksum already take five bytes, so a smaller
        // length is noise that happened to look like a start.
        if (length < kMinimumRequest) {
            refused_ += faults_.strict ? 1 : 0;
            pending_.erase(pending_.begin());
            continue;
        }
        if (pending_.size() < length) return false;
        Frame frame(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(length));
        // Dropping one byte instead of the whole frame lets the search find a genuine request that
        // a false length had swallowed.
        if (faults_.strict && !RequestChecksumValid(frame)) {
            // The announced length cannot be trusted: only the start byte is consumed.
            ++refused_;
            pending_.erase(pending_.begin());
            continue;
        }
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(length));
        *request = std::move(frame);
        return true;
    }
}

// One delivery may hold part of a request or several of them. Ordinary requests are answered
// inside the loop; stream changes are only noted there and carried out after the lock is released,
// since joining the streaming thread under mutex_ would deadlock.
void As3992Reader::OnBytes(const uint8_t* bytes, size_t count) {
    bool stop = false;
    bool start = false;
    bool once = false;
    {
        std::lock_guard lock(mutex_);
        pending_.insert(pending_.end(), bytes, bytes + count);
        Frame request;
        while (TakeRequest(&request)) {
            requests_.push_back(request);
            changed_.notify_all();
            if (request[3] == 0x05 && request[5] == 0x00) {
                stop = true;
            } else if (request[3] == 0x05 && request[5] == 0x01) {
                start = true;
            } else if (request[3] == 0x05 && request[5] == 0x02 && roundTime_.count() > 0) {
                once = true;  // the round takes its time on the streaming thread
            } else {
                Handle(request);
            }
        }
    }
    if (stop) StopStreaming();
    // The argument is oneRound: if a continuous and a single inventory were asked for in one
    // delivery, the continuous one is started.
    if (start || once) StartStreaming(!start);
}

// The order of the faults matters. The status is replaced before the checksum is computed, so that
// frame stays consistent, while the later damage is not covered by it. Byte positions refer to the
// frame without garbageBefore, which is put in front last. Frames of five bytes have no payload,
// so their byte 4 is the checksum and the status is left alone.
void As3992Reader::Send(Frame frame) {
    if (line_ == nullptr || faults_.silent) return;
    if (faults_.status && frame.size() > 5) frame[4] = *faults_.status;
    frame.back() = Checksum(frame);
    if (faults_.badChecksum) frame.back() ^= 0x5A;
    if (faults_.flipByte && *faults_.flipByte < frame.size())
        frame[*faults_.flipByte] ^= faults_.flipMask;
    if (faults_.cutInHalf) frame.resize(frame.size() / 2);
    if (faults_.truncateTo != 0 && frame.size() > faults_.truncateTo)
        frame.resize(faults_.truncateTo);
    frame.insert(frame.begin(), faults_.garbageBefore.begin(), faults_.garbageBefore.end());
    Write(frame);
    ++framesSent_;
    changed_.notify_all();
}

// Sleeps with mutex_ held, so nothing else is sent between the pieces of a frame. A stall takes
// precedence over the delay per byte, and a failed write gives up the rest.
void As3992Reader::Write(const Frame& frame) {
    if (faults_.stallMs > 0 && faults_.stallAfter < frame.size()) {
        if (!line_->Write(frame.data(), faults_.stallAfter)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(faults_.stallMs));
        line_->Write(frame.data() + faults_.stallAfter, frame.size() - faults_.stallAfter);
        return;
    }
    if (faults_.byteDelayMs == 0) {
        line_->Write(frame.data(), frame.size());
        return;
    }
    for (uint8_t b : frame) {
        if (!line_->Write(&b, 1)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(faults_.byteDelayMs));
    }
}

// The length counts the whole frame: one payload byte gives 6. An answer carries the request's
// command plus one, so 0x16 is answered by 0x17. The final 0 is the place where Send puts the
// checksum.
void As3992Reader::Answer(uint8_t command, Frame payload) {
    Frame frame{kAnswerStart, 0x00, static_cast<uint8_t>(payload.size() + 5),
                static_cast<uint8_t>(command + 1)};
    frame.insert(frame.end(), payload.begin(), payload.end());
    frame.push_back(0);
    // A slow reader: it reads no further request until this answer is out, so the host's next
    // request is answered behind it.
    if (faults_.lateMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(faults_.lateMs));
    Send(std::move(frame));
}

// A selection filters reports only while at least one of its tags is in the field. Once they have
// all left, rounds report every tag again.
bool As3992Reader::SelectInForce() const {
    if (selectedByMask_.empty()) return false;
    const auto visible = tags_.Visible();
    return std::any_of(selectedByMask_.begin(), selectedByMask_.end(), [&](size_t t) {
        return std::find(visible.begin(), visible.end(), t) != visible.end();
    });
}

// Runs one inventory round and packs it into unsent frames. The last flush is unconditional, so
// there is at least one report, and an empty field gives one without entries.
std::vector<As3992Reader::Frame> As3992Reader::BuildReports(bool singleRound) {
    // A single round answers with one report, as many tags as fit; the host reads no more.
    const size_t tagsPerReport = singleRound ? 0 : tagsPerReport_;
    const auto now = std::chrono::steady_clock::now();
    tags_.Advance(now);
    std::vector<Frame> reports;
    Frame entries;
    size_t tagsInReport = 0;
    int8_t signal = 0;
    auto flush = [&] {
        // The frequency goes out low byte first: 920625 is 0x0E0C31 and is sent as 31 0C 0E. The
        // signal is that of the last tag added to the report. The entryBytes fault changes only
        // the announced count, not the entries themselves.
        Frame payload{0x00,
                      static_cast<uint8_t>(signal),
                      kReportFrequency & 0xFF,
                      (kReportFrequency >> 8) & 0xFF,
                      (kReportFrequency >> 16) & 0xFF,
                      faults_.entryBytes.value_or(static_cast<uint8_t>(entries.size()))};
        payload.insert(payload.end(), entries.begin(), entries.end());
        Frame frame{kAnswerStart, 0x00, static_cast<uint8_t>(payload.size() + 5), 0x06};
        frame.insert(frame.end(), payload.begin(), payload.end());
        frame.push_back(0);
        reports.push_back(std::move(frame));
        entries.clear();
        tagsInReport = 0;
    };
    const bool selectInForce = SelectInForce();
    for (const auto& answer : tags_.Round(random_, now)) {
        if (selectInForce && std::find(selectedByMask_.begin(), selectedByMask_.end(),
                                       answer.tag) == selectedByMask_.end())
            continue;
        auto entry = tags_.tags()[answer.tag].PcEpc();
        if (tcpReports_) entry.resize(kTcpEntryBytes);
        // With 14-byte entries 17 tags fit, 17 * 14 + 11 = 249; an 18th would make 263 and opens a
        // new report.
        const bool full = entries.size() + entry.size() + kReportOverhead > kMaxReportBytes ||
                          (tagsPerReport != 0 && tagsInReport == tagsPerReport);
        // The check for entries keeps an empty report from going out ahead of an entry that counts
        // as full by itself.
        if (!entries.empty() && full) flush();
        signal = answer.signal;
        entries.insert(entries.end(), entry.begin(), entry.end());
        ++tagsInReport;
    }
    flush();
    if (singleRound) reports.resize(1);
    return reports;
}

// Runs on the thread that delivers the bytes, with mutex_ held. A command that matches no case
// gets no answer, so the host runs into its time-out.
void As3992Reader::Handle(const Frame& request) {
    const uint8_t command = request[3];
    tags_.Advance(std::chrono::steady_clock::now());
    // Tags that share the selected EPC all take part in the access; one wins the slot.
    const std::optional<size_t> tag = tags_.Winner(selected_, random_);
    // The commands use different codes for the same failure, so each case passes its own; only
    // success and a missing tag are the same for all.
    auto status = [](Access a, uint8_t locked, uint8_t password, uint8_t other) -> uint8_t {
        switch (a) {
            case Access::kOk:
                return 0x00;
            case Access::kLocked:
                return locked;
            case Access::kWrongPassword:
                return password;
            case Access::kNoTag:
                return 0x09;
            default:
                return other;
        }
    };
    switch (command) {
        case 0x02: {  // versions
            const std::string& text = request[4] == 0x01 ? hardwareVersion_ : softwareVersion_;
            Frame payload{0x00};
            payload.insert(payload.end(), text.begin(), text.end());
            Answer(command, payload);
            break;
        }
        // Only acknowledged: settings, selection and a running stream stay as they are.
        case 0x18:  // reset
        case 0x19:  // reboot
            Answer(command, {0x01});
            break;
        case 0x05:  // single inventory round
            // Gets here only when the round time is zero; otherwise OnBytes leaves the round to
            // the streaming thread.
            if (request[5] == 0x02) {
                ++reportsSent_;
                Send(BuildReports(true).front());
            }
            break;
        case 0x06: {  // select
            size_t n = std::min<size_t>(request[4], request.size() - 6);
            selected_ = tags_.FindByEpc(request.data() + 5, n);
            // The two lists serve different ends: selected_ is what read, write, lock and kill act
            // on and what the answer reports, while selectedByMask_ filters inventory rounds. The
            // latter takes every visible tag whose EPC begins with the given bytes, as seen now; a
            // tag that enters later is not in it until the next select.
            selectedByMask_.clear();
            for (size_t t : tags_.Visible()) {
                const auto epc = tags_.tags()[t].Epc();
                if (epc.size() >= n &&
                    std::equal(request.data() + 5, request.data() + 5 + n, epc.begin()))
                    selectedByMask_.push_back(t);
            }
            Answer(command, {static_cast<uint8_t>(!selected_.empty() ? 0x00 : 0x01)});
            break;
        }
        case 0x09: {  // read
            std::vector<uint8_t> data;
            Access a =
                tag ? tags_.Read(*tag, request[4], request[5], request[6], &data) : Access::kNoTag;
            if (a != Access::kOk) {
                Answer(command, {status(a, 0x84, 0x84, 0xFF)});
                break;
            }
            Frame payload{0x00, request[6]};
            payload.insert(payload.end(), data.begin(), data.end());
            Answer(command, payload);
            break;
        }
        case 0x07: {  // write
            // The data lies between byte 11 and the checksum, behind the password in bytes 6 to 9.
            std::vector<uint8_t> data(request.begin() + 11, request.end() - 1);
            Access a = tag ? tags_.Write(*tag, request[4], request[5], data, Password(request, 6))
                           : Access::kNoTag;
            Answer(command, {status(a, 0x84, 0x01, 0xFF), 0x00});
            break;
        }
        case 0x0B: {  // lock
            Access a = tag ? tags_.Lock(*tag, request[4], request[5], Password(request, 6))
                           : Access::kNoTag;
            Answer(command, {status(a, 0x84, 0x02, 0x03)});
            break;
        }
        case 0x0A: {  // kill
            Access a = tag ? tags_.Kill(*tag, Password(request, 4)) : Access::kNoTag;
            // A killed tag must not stay the target: later accesses need a new select.
            if (a == Access::kOk) selected_.clear();
            Answer(command, {status(a, 0x03, 0x03, 0x03)});
            break;
        }
        // Needs no select, as it takes the first visible tag. Success answers with the PC and EPC
        // and then the data, each behind its length; an empty field or a failed read leaves the
        // two zero bytes.
        case 0x25: {  // inventory returning one bank of the first tag
            Frame payload{0x00, 0x00};
            auto visible = tags_.Visible();
            std::vector<uint8_t> data;
            if (!visible.empty() && tags_.Read(visible.front(), request[4], request[5], request[6],
                                               &data) == Access::kOk) {
                auto epc = tags_.tags()[visible.front()].PcEpc();
                payload = {static_cast<uint8_t>(epc.size())};
                payload.insert(payload.end(), epc.begin(), epc.end());
                payload.push_back(static_cast<uint8_t>(data.size()));
                payload.insert(payload.end(), data.begin(), data.end());
            }
            Answer(command, payload);
            break;
        }
        case 0x2F: {  // read tag records
            Frame payload{static_cast<uint8_t>(tagRecords_.size())};
            for (const auto& record : tagRecords_) {
                payload.push_back(static_cast<uint8_t>(record.size()));
                payload.insert(payload.end(), record.begin(), record.end());
            }
            Answer(command, payload);
            break;
        }
        case 0x31:    // add tag record
        case 0x33: {  // delete tag record
            size_t n = std::min<size_t>(request[4], kTagRecordRequestBytes - 6);
            Frame record(request.begin() + 5, request.begin() + 5 + static_cast<std::ptrdiff_t>(n));
            auto found = std::find(tagRecords_.begin(), tagRecords_.end(), record);
            uint8_t result = 0x00;
            // Result 0x01 covers adding a duplicate, adding to a full list and deleting a record
            // that is not there. The limit of 255 keeps the count in the 0x2F answer within its
            // one byte.
            if (command == 0x31 && found == tagRecords_.end() && tagRecords_.size() < 255)
                tagRecords_.push_back(record);
            else if (command == 0x33 && found != tagRecords_.end())
                tagRecords_.erase(found);
            else
                result = 0x01;
            Answer(command, {result});
            break;
        }
        case 0x35:  // delete all tag records
            tagRecords_.clear();
            Answer(command, {0x00});
            break;
        case 0x08:  // frequency list: clear, or add one frequency
            // A frequency arrives low byte first, as in the reports: 31 0C 0E is 920625. A
            // configured refusal leaves the list unchanged and puts its code in the second answer
            // byte.
            if (request[4] == 0x08) {
                settings_.frequencies.clear();
                Answer(command, {0xFE, 0xFF, 0x00});
            } else if (settings_.frequencyRefusal) {
                Answer(command, {0x00, *settings_.frequencyRefusal, 0x00});
            } else {
                settings_.frequencies.push_back(request[5] | request[6] << 8 | request[7] << 16);
                Answer(command, {request[5], request[6], request[7]});
            }
            break;
        case 0x03:  // Gen2 settings: echoed
            settings_.gen2.assign(request.begin() + 4, request.end() - 1);
            Answer(command, settings_.gen2);
            break;
        case 0x16:  // RF power; 0xFF asks for the value in use
            // 0xFF is never stored, and the answer always gives the value in force after the
            // request.
            if (request[4] != 0xFF) settings_.rfPower = request[4];
            Answer(command, {settings_.rfPower});
            break;
        case 0x1F:  // sensitivity; 0xFF asks for the value in use
            if (request[4] != 0xFF) settings_.sensitivity = request[4];
            Answer(command, {settings_.sensitivity});
            break;
        case 0x21:  // reader mode
            settings_.mode = request[4];
            Answer(command, {0x01});
            break;
        default:
            break;
    }
}

// Any earlier stream is joined first, because assigning to a std::thread that is still joinable
// terminates the program. streaming_ is set before the thread exists, or its loop could find it
// false and end at once.
void As3992Reader::StartStreaming(bool oneRound) {
    StopStreaming();
    std::lock_guard lock(mutex_);
    streaming_ = true;
    streamer_ = std::thread([this, oneRound] { StreamLoop(oneRound); });
}

bool As3992Reader::WaitUntilQuiet(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return !streaming_; });
}

size_t As3992Reader::FramesSent() const {
    std::lock_guard lock(mutex_);
    return framesSent_;
}

bool As3992Reader::WaitForFramesSent(size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return framesSent_ >= n; });
}

// Starts continuous reports with no request from the host, so nothing is added to requests_.
void As3992Reader::StreamUnasked() {
    StartStreaming(false);
}

// Call without mutex_ held. The notification cuts short a wait in StreamLoop, and the thread
// object is moved out under the lock but joined outside it, so the loop can take the mutex and
// finish. With no stream running there is nothing to join.
void As3992Reader::StopStreaming() {
    std::thread streamer;
    {
        std::lock_guard lock(mutex_);
        streaming_ = false;
        changed_.notify_all();
        streamer = std::move(streamer_);
    }
    if (streamer.joinable()) streamer.join();
}

// Holds mutex_ except while waiting, so requests are taken in during the round time and the gap,
// not between the reports of one round.
void As3992Reader::StreamLoop(bool oneRound) {
    std::unique_lock lock(mutex_);
    while (streaming_ && line_ != nullptr) {
        // The round itself: the reader singulates the tags before it can report them.
        if (roundTime_.count() > 0 &&
            changed_.wait_for(lock, roundTime_, [&] { return !streaming_; }))
            break;
        // The wait above gave up the mutex, so the line may have changed meanwhile.
        if (line_ == nullptr) break;
        for (Frame& report : BuildReports(oneRound)) {
            // A negative value turns this off. The count covers all reports since the reader was
            // built: with 3, three leave and the line drops in place of the fourth.
            if (faults_.dropLineAfterReports >= 0 &&
                reportsSent_ >= static_cast<size_t>(faults_.dropLineAfterReports)) {
                line_->Drop();
                streaming_ = false;
                return;
            }
            ++reportsSent_;
            // Sent under the lock: a stop that arrives meanwhile waits for this report to leave,
            // as on a real reader.
            Send(std::move(report));
        }
        if (oneRound) break;
        auto gap = std::chrono::duration_cast<std::chrono::microseconds>(reportPeriod_);
        // With 20 rounds, a period of 5000 us and a pause of 300 ms, the gap after every 20th
        // round is 305000 us. The counter is not reset by a new stream, so rounds add up across
        // streams.
        if (pauseEvery_ > 0 && ++roundsSincePause_ >= pauseEvery_) {
            roundsSincePause_ = 0;
            gap += pause_;
        }
        changed_.wait_for(lock, gap, [&] { return !streaming_; });
    }
    streaming_ = false;
    changed_.notify_all();
}

}  // namespace readersim
