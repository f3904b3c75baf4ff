#include "encode/engine.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>

#include "tagops/lockargs.h"

namespace quorvan {
namespace {

constexpr uint8_t kReservedBank = 0;
constexpr uint8_t kEpcBank = 1;
constexpr uint16_t kTidBankNumber = 2;
constexpr uint16_t kPcWord = 1;
constexpr uint16_t kAccessPasswordWord = 2;
constexpr uint16_t kTidWords = 6;
constexpr uint16_t kShortTidWords = 2;  // the class, designer and model words alone
// Reads and writes of one attempt that may fail on a weak tag and are simply tried again.
constexpr int kTries = 3;
constexpr uint16_t kPcLengthMask = 0xF800;
// The user-memory and extended-PC indicators, which tags may compute themselves over what was
// written.
constexpr uint16_t kPcTagComputedBits = 0x0600;
constexpr unsigned kPcLengthShift = 11;

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

Bytes WordBytes(const std::vector<uint16_t>& words) {
    Bytes bytes;
    for (uint16_t w : words) {
        bytes.push_back(static_cast<uint8_t>(w >> 8));
        bytes.push_back(static_cast<uint8_t>(w));
    }
    return bytes;
}

Bytes EpcOf(const Bytes& pcEpc) {
    return pcEpc.size() > 2 ? Bytes(pcEpc.begin() + 2, pcEpc.end()) : Bytes{};
}

// The PC and EPC as read back against those written, but for the PC bits tags compute.
bool ReadBackMatches(const Bytes& readBack, const Bytes& written) {
    if (readBack.size() != written.size() || written.size() < 2) return false;
    const uint16_t readPc = static_cast<uint16_t>(readBack[0] << 8 | readBack[1]);
    const uint16_t writtenPc = static_cast<uint16_t>(written[0] << 8 | written[1]);
    return (readPc & ~kPcTagComputedBits) == (writtenPc & ~kPcTagComputedBits) &&
           std::equal(readBack.begin() + 2, readBack.end(), written.begin() + 2);
}

Bytes PasswordBytes(uint32_t p) {
    return {static_cast<uint8_t>(p >> 24), static_cast<uint8_t>(p >> 16),
            static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p)};
}

Bytes HexBytes(const std::string& text) {
    Bytes bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return bytes;
}

bool NonEmptyFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && info.st_size > 0;
}

}  // namespace

std::vector<uint16_t> PcEpcWords(uint16_t oldPc, const Bytes& epc) {
    const auto epcWords = static_cast<uint16_t>(epc.size() / 2);
    std::vector<uint16_t> words{static_cast<uint16_t>(
        (oldPc & kPcTagComputedBits) | ((epcWords << kPcLengthShift) & kPcLengthMask))};
    for (size_t i = 0; i + 1 < epc.size(); i += 2)
        words.push_back(static_cast<uint16_t>(epc[i] << 8 | epc[i + 1]));
    return words;
}

std::unique_ptr<EncodeEngine> EncodeEngine::Open(TagPort& port, const EpcSource& source,
                                                 const EncodeOptions& options,
                                                 const std::string& jobPath,
                                                 const std::string& logPath, std::string* error) {
    if (options.lock == EpcLock::kSecured && options.accessPassword.value_or(0) == 0) {
        *error = "a secured lock needs an access password";
        return nullptr;
    }
    if (options.lock == EpcLock::kPermanent && !options.permanentLockConfirmed) {
        *error = "a permanent lock was not confirmed";
        return nullptr;
    }
    std::unique_ptr<EncodeEngine> engine(new EncodeEngine(port, source, options, jobPath, logPath));
    if (!logPath.empty() && !engine->log_.IsOpen()) {
        *error = "cannot write the log " + logPath;
        return nullptr;
    }
    if (auto saved = LoadJobState(jobPath)) {
        if (saved->sourceKey != source.Key()) {
            *error = "the job file belongs to another list of EPCs";
            return nullptr;
        }
        if (saved->next > source.Count()) {
            *error = "the job file is ahead of its list of EPCs";
            return nullptr;
        }
        engine->state_ = std::move(*saved);
        engine->resumed_ = true;
        // The job stopped between saving a state and logging its lines.
        for (const std::string& line : engine->state_.logLines)
            if (!engine->log_.EndsWithin(line)) engine->log_.AppendLine(line);
        engine->state_.logLines.clear();
    } else if (NonEmptyFile(jobPath)) {
        // Begun afresh over it, the job would give its EPCs a second time.
        *error = "the job file " + jobPath + " is damaged or no job file: choose another one";
        return nullptr;
    } else {
        engine->state_.sourceKey = source.Key();
        if (!engine->Save()) {
            *error = "cannot write the job file " + jobPath;
            return nullptr;
        }
    }
    return engine;
}

EncodeEngine::EncodeEngine(TagPort& port, const EpcSource& source, const EncodeOptions& options,
                           std::string jobPath, const std::string& logPath)
    : port_(port),
      source_(source),
      options_(options),
      jobPath_(std::move(jobPath)),
      log_(logPath) {}

bool EncodeEngine::Save() {
    const bool saved = SaveJobState(jobPath_, state_);
    if (saved && writeHook_) writeHook_();
    return saved;
}

bool EncodeEngine::SaveAndLog(const std::vector<quorvan::Attempt>& lines) {
    state_.logLines.clear();
    for (const quorvan::Attempt& line : lines)
        state_.logLines.push_back(FormatLogLine(line));
    const bool saved = Save();
    if (saved) {
        for (const std::string& line : state_.logLines) {
            log_.AppendLine(line);
            if (writeHook_) writeHook_();
        }
    }
    state_.logLines.clear();
    return saved;
}

StepReport EncodeEngine::Finish(StepOutcome outcome, quorvan::Attempt attempt, bool log) {
    attempt.timeMs = NowMs();
    if (log) {
        log_.Append(attempt);
        if (writeHook_) writeHook_();
    }
    return {outcome, log, std::move(attempt)};
}

bool EncodeEngine::WaitsForTag() const {
    return state_.pendingTid.has_value() || !state_.unfinished.empty();
}

Bytes EncodeEngine::ReadWholeTid() {
    for (int i = 0; i < kTries; ++i) {
        Bytes tid = port_.ReadWords(kTidBankNumber, 0, kTidWords, 0);
        if (!tid.empty()) return tid;
    }
    return {};
}

StepReport EncodeEngine::Step() {
    if (state_.next >= source_.Count() && state_.unfinished.empty())
        return {StepOutcome::kFinished, false, {}};
    std::vector<Bytes> field = port_.InventoryRound();
    std::sort(field.begin(), field.end());
    const bool fieldChanged = field != lastField_;
    lastField_ = field;
    if (field.empty()) {
        heldTid_.reset();
        return {StepOutcome::kNoTag, false, {}};
    }
    if (field.size() > 1) {
        heldTid_.reset();
        quorvan::Attempt attempt;
        for (const Bytes& tag : field) {
            if (!attempt.oldEpc.empty()) attempt.oldEpc += ' ';
            attempt.oldEpc += HexText(EpcOf(tag));
        }
        // Every report counts: two tags that answer with one EPC are two tags, and no select
        // by that EPC can tell them apart.
        const bool sameEpc = std::adjacent_find(field.begin(), field.end()) != field.end();
        attempt.result = sameEpc ? kResultSameEpc : kResultTwoTags;
        return Finish(sameEpc ? StepOutcome::kSameEpc : StepOutcome::kTwoTags, attempt,
                      fieldChanged);
    }
    const Bytes& pcEpc = field.front();
    quorvan::Attempt attempt;
    attempt.oldEpc = HexText(EpcOf(pcEpc));
    Bytes tid;
    const bool selected = port_.Select(EpcSelect(pcEpc, port_.ChipType()));
    if (selected) tid = ReadWholeTid();
    if (tid.empty()) {
        // A tag whose TID ends after the model number answers the short read alone. Such a TID is
        // shared by every tag of the model: it cannot key a tag of this job.
        const Bytes shortTid =
            selected ? port_.ReadWords(kTidBankNumber, 0, kShortTidWords, 0) : Bytes{};
        attempt.tid = HexText(shortTid);
        attempt.result = shortTid.empty() ? kResultNoTid : kResultShortTid;
        return Finish(shortTid.empty() ? StepOutcome::kNoTid : StepOutcome::kShortTid, attempt,
                      fieldChanged);
    }
    // A second tag with the same EPC that kept out of the round still answers a read addressed by
    // that EPC: now and then it is the one that answers.
    const Bytes again = ReadWholeTid();
    if (again != tid) {
        attempt.tid = HexText(tid) + (again.empty() ? "" : " " + HexText(again));
        attempt.result = again.empty() ? kResultNoTid : kResultSameEpc;
        return Finish(again.empty() ? StepOutcome::kNoTid : StepOutcome::kSameEpc, attempt,
                      fieldChanged);
    }
    attempt.tid = HexText(tid);
    if (heldTid_ == attempt.tid) {
        StepReport held{StepOutcome::kHeld, false, attempt};
        held.heldFor = heldFor_;
        return held;
    }
    heldTid_.reset();
    if (state_.unfinished.count(attempt.tid) != 0) return FinishTag(attempt.tid, pcEpc);
    // A tag that carries an EPC this job gave (or gave up on) is done whatever its key says.
    const std::optional<size_t> carried = source_.IndexOf(EpcOf(pcEpc));
    if (state_.tidsDone.count(attempt.tid) != 0 || (carried && *carried < state_.next)) {
        attempt.result = kResultDone;
        return Finish(StepOutcome::kAlreadyDone, attempt, fieldChanged);
    }
    // The tag that carries the reserved EPC is the one it went to, whichever TID was read before
    // the write.
    const bool carriesReserved = carried && *carried == state_.next;
    if (state_.next >= source_.Count() ||
        (state_.pendingTid && *state_.pendingTid != attempt.tid && !carriesReserved)) {
        attempt.result = kResultWaiting;
        return Finish(StepOutcome::kWaitingForPending, attempt, fieldChanged);
    }
    return Attempt(pcEpc, tid, carriesReserved);
}

bool EncodeEngine::Reselect(const Bytes& tid, const Bytes& written, const Bytes& old) {
    const int32_t chip = port_.ChipType();
    if (SelectsByTid(chip)) return port_.Select(TidSelect(tid));
    if (port_.Select(EpcSelect(written, chip)) || port_.Select(EpcSelect(old, chip))) return true;
    // A write that stopped part way leaves an EPC that is neither: the tag is found by a look at
    // the field and known by its TID.
    const std::vector<Bytes> field = port_.InventoryRound();
    if (field.size() != 1 || !port_.Select(EpcSelect(field.front(), chip))) return false;
    return port_.ReadWords(kTidBankNumber, 0, static_cast<uint16_t>(tid.size() / 2), 0) == tid;
}

StepReport EncodeEngine::Attempt(const Bytes& pcEpc, const Bytes& tid, bool alreadyWritten) {
    quorvan::Attempt attempt;
    attempt.tid = HexText(tid);
    attempt.oldEpc = HexText(EpcOf(pcEpc));
    const Bytes target = source_.At(state_.next);
    attempt.newEpc = HexText(target);
    const uint16_t oldPc = static_cast<uint16_t>(pcEpc[0] << 8 | pcEpc[1]);
    const std::vector<uint16_t> words = PcEpcWords(oldPc, target);
    const Bytes written = WordBytes(words);
    const int32_t chip = port_.ChipType();

    // A tag that already carries the EPC but announces it with another PC is written again.
    alreadyWritten = alreadyWritten && ReadBackMatches(pcEpc, written);
    if (!alreadyWritten) {
        state_.pendingTid = attempt.tid;
        if (!Save()) {
            attempt.result = kResultNoAnswer;
            return Finish(StepOutcome::kSaveFailed, attempt, false);
        }
        if (SelectsByTid(chip)) port_.Select(TidSelect(tid));
        port_.WriteWords(kEpcBank, kPcWord, words, 0);
    }

    // The read-back decides, whatever the write reported: a write that reported a failure may
    // have taken whole, and a tag carrying the EPC must count, or the EPC goes to a second tag.
    Bytes readBack;
    if (Reselect(tid, written, pcEpc))
        readBack = port_.ReadWords(kEpcBank, kPcWord, static_cast<uint16_t>(words.size()), 0);
    if (readBack.empty()) {
        // The tag may or may not carry the EPC: it stays reserved for this tag (pendingTid).
        attempt.result = kResultNoAnswer;
        return Finish(StepOutcome::kNoAnswer, attempt, true);
    }
    if (!ReadBackMatches(readBack, written) && EpcOf(readBack) == target) {
        // The EPC took but a PC bit did not: the tag announces the EPC all the same, so it is
        // written once more rather than given up.
        port_.WriteWords(kEpcBank, kPcWord, words, 0);
        readBack.clear();
        if (Reselect(tid, written, pcEpc))
            readBack = port_.ReadWords(kEpcBank, kPcWord, static_cast<uint16_t>(words.size()), 0);
        if (readBack.empty()) {
            attempt.result = kResultNoAnswer;
            return Finish(StepOutcome::kNoAnswer, attempt, true);
        }
    }
    if (!ReadBackMatches(readBack, written)) {
        state_.pendingTid.reset();
        ++state_.failed;
        heldTid_ = attempt.tid;
        heldFor_ = StepOutcome::kFailed;
        attempt.result = kResultFailed;
        if (EpcOf(readBack) == target) {
            // Still announced with a wrong PC: the EPC is never given to another tag.
            state_.uncertain.push_back({attempt.newEpc, attempt.tid});
            ++state_.next;
            attempt.result = kResultUncertain;
        }
        // Otherwise the tag does not carry the EPC (its EPC reads otherwise): the EPC stays free.
        attempt.timeMs = NowMs();
        const bool saved = SaveAndLog({attempt});
        return {saved ? StepOutcome::kFailed : StepOutcome::kSaveFailed, saved, attempt};
    }
    // Where the select names the EPC, the tag that answered the read-back is the one with the
    // new EPC, and it may be another than the one whose TID was read before the write (two tags
    // with the same EPC): the EPC is kept for the TID of the tag that carries it.
    Bytes carrier = tid;
    if (!SelectsByTid(chip)) {
        carrier = ReadWholeTid();
        if (carrier.empty()) {
            attempt.result = kResultNoAnswer;
            return Finish(StepOutcome::kNoAnswer, attempt, true);
        }
        attempt.tid = HexText(carrier);
    }

    state_.pendingTid.reset();
    state_.tidsDone.insert(attempt.tid);
    ++state_.next;
    lastField_ = {readBack};
    if (options_.accessPassword || options_.lock != EpcLock::kNone) {
        // Counted from here on, and finished (password, then lock) now or whenever the tag is
        // seen again: the EPC it carries is never freed.
        state_.unfinished[attempt.tid] = {
            options_.accessPassword ? FinishStage::kPassword : FinishStage::kLock, attempt.newEpc,
            attempt.oldEpc};
        if (!Save()) return Finish(StepOutcome::kSaveFailed, attempt, false);
        return FinishTag(attempt.tid, readBack);
    }
    attempt.result = kResultEncoded;
    attempt.timeMs = NowMs();
    if (!SaveAndLog({attempt})) return {StepOutcome::kSaveFailed, false, attempt};
    return {StepOutcome::kEncoded, true, attempt};
}

bool EncodeEngine::SelectTag(const std::string& tid, const Bytes& pcEpc) {
    const int32_t chip = port_.ChipType();
    return SelectsByTid(chip) ? port_.Select(TidSelect(HexBytes(tid)))
                              : port_.Select(EpcSelect(pcEpc, chip));
}

bool EncodeEngine::WritePassword() {
    const uint32_t p = *options_.accessPassword;
    const std::vector<uint16_t> words{static_cast<uint16_t>(p >> 16), static_cast<uint16_t>(p)};
    for (int i = 0; i < kTries; ++i) {
        port_.WriteWords(kReservedBank, kAccessPasswordWord, words, 0);
        if (port_.ReadWords(kReservedBank, kAccessPasswordWord, 2, 0) == PasswordBytes(p))
            return true;
    }
    return false;
}

bool EncodeEngine::LockTag() {
    const int32_t chip = port_.ChipType();
    const int epcAction =
        options_.lock == EpcLock::kPermanent ? kLockNeverAccessible : kLockSecuredAccessible;
    // With a password, the password itself is locked as well: one that anyone can read opens the
    // EPC to anyone.
    std::vector<LockArguments> locks{LockArgumentsFor(chip, kLockEpcMemory, epcAction)};
    if (options_.accessPassword)
        locks.push_back(LockArgumentsFor(chip, kLockAccessPassword, kLockSecuredAccessible));
    if (chip == kChipR2000) {
        // One Gen2 lock sets every field its mask names.
        LockArguments all{0, 0};
        for (const LockArguments& l : locks)
            all = {all.action | l.action, all.areaOrMask | l.areaOrMask};
        locks = {all};
    }
    const uint32_t password = options_.accessPassword.value_or(0);
    for (int i = 0; i < kTries; ++i) {
        bool locked = true;
        for (const LockArguments& l : locks)
            locked = locked && port_.Lock(l.action, l.areaOrMask, password) == 0;
        if (locked) return true;
    }
    return false;
}

StepReport EncodeEngine::FinishTag(const std::string& tid, const Bytes& pcEpc) {
    UnfinishedTag& tag = state_.unfinished.at(tid);
    quorvan::Attempt attempt{0, tid, tag.oldEpc, tag.epc, kResultEncoded};
    auto fail = [&](StepOutcome outcome, const char* result) {
        state_.unfinished.erase(tid);
        ++state_.failed;
        heldTid_ = tid;
        heldFor_ = outcome;
        attempt.result = result;
        attempt.timeMs = NowMs();
        const bool saved = SaveAndLog({attempt});
        return StepReport{saved ? outcome : StepOutcome::kSaveFailed, saved, attempt};
    };
    SelectTag(tid, pcEpc);
    if (tag.stage == FinishStage::kPassword) {
        if (options_.accessPassword && !WritePassword())
            return fail(StepOutcome::kPasswordFailed, kResultPasswordFailed);
        if (options_.lock != EpcLock::kNone) {
            tag.stage = FinishStage::kLock;
            if (!Save()) return Finish(StepOutcome::kSaveFailed, attempt, false);
        }
    }
    if (tag.stage == FinishStage::kLock && options_.lock != EpcLock::kNone && !LockTag())
        return fail(StepOutcome::kLockFailed, kResultLockFailed);
    state_.unfinished.erase(tid);
    attempt.timeMs = NowMs();
    if (!SaveAndLog({attempt})) return {StepOutcome::kSaveFailed, false, attempt};
    return {StepOutcome::kEncoded, true, attempt};
}

StepReport EncodeEngine::GiveUp() {
    if (!WaitsForTag()) return {StepOutcome::kNoTag, false, {}};
    std::vector<quorvan::Attempt> lines;
    const int64_t now = NowMs();
    if (state_.pendingTid && state_.next < source_.Count()) {
        const std::string epc = HexText(source_.At(state_.next));
        state_.uncertain.push_back({epc, *state_.pendingTid});
        lines.push_back({now, *state_.pendingTid, "", epc, kResultUncertain});
        ++state_.next;
    }
    state_.pendingTid.reset();
    for (const auto& [tid, tag] : state_.unfinished) {
        ++state_.failed;
        lines.push_back(
            {now, tid, tag.oldEpc, tag.epc,
             tag.stage == FinishStage::kPassword ? kResultPasswordFailed : kResultLockFailed});
    }
    state_.unfinished.clear();
    heldTid_.reset();
    if (!SaveAndLog(lines)) return {StepOutcome::kSaveFailed, false, lines.front()};
    return {StepOutcome::kGivenUp, true, lines.front()};
}

}  // namespace quorvan
