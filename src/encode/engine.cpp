#include "encode/engine.h"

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

}  // namespace

std::vector<uint16_t> PcEpcWords(uint16_t oldPc, const Bytes& epc) {
    const auto epcWords = static_cast<uint16_t>(epc.size() / 2);
    std::vector<uint16_t> words{
        static_cast<uint16_t>((oldPc & ~kPcLengthMask) | (epcWords << kPcLengthShift))};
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
    } else {
        engine->state_.sourceKey = source.Key();
        if (!engine->Save()) {
            *error = "cannot write the job file " + jobPath;
            return nullptr;
        }
    }
    if (!logPath.empty() && !engine->log_.IsOpen()) {
        *error = "cannot write the log " + logPath;
        return nullptr;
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
    return SaveJobState(jobPath_, state_);
}

StepReport EncodeEngine::Finish(StepOutcome outcome, quorvan::Attempt attempt, bool log) {
    attempt.timeMs = NowMs();
    if (log) log_.Append(attempt);
    return {outcome, log, std::move(attempt)};
}

StepReport EncodeEngine::Step() {
    if (state_.next >= source_.Count()) return {StepOutcome::kFinished, false, {}};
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
        attempt.result = kResultTwoTags;
        return Finish(StepOutcome::kTwoTags, attempt, fieldChanged);
    }
    const Bytes& pcEpc = field.front();
    quorvan::Attempt attempt;
    attempt.oldEpc = HexText(EpcOf(pcEpc));
    Bytes tid;
    if (port_.Select(EpcSelect(pcEpc, port_.ChipType()))) {
        tid = port_.ReadWords(kTidBankNumber, 0, kTidWords, 0);
        if (tid.empty()) tid = port_.ReadWords(kTidBankNumber, 0, kShortTidWords, 0);
    }
    if (tid.empty()) {
        attempt.result = kResultNoTid;
        return Finish(StepOutcome::kNoTid, attempt, fieldChanged);
    }
    attempt.tid = HexText(tid);
    if (heldTid_ == attempt.tid) return {StepOutcome::kHeld, false, attempt};
    heldTid_.reset();
    if (state_.tidsDone.count(attempt.tid) != 0) {
        attempt.result = kResultDone;
        return Finish(StepOutcome::kAlreadyDone, attempt, fieldChanged);
    }
    if (state_.pendingTid && *state_.pendingTid != attempt.tid) {
        attempt.result = kResultWaiting;
        return Finish(StepOutcome::kWaitingForPending, attempt, fieldChanged);
    }
    return Attempt(pcEpc, tid);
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

StepReport EncodeEngine::Attempt(const Bytes& pcEpc, const Bytes& tid) {
    quorvan::Attempt attempt;
    attempt.tid = HexText(tid);
    attempt.oldEpc = HexText(EpcOf(pcEpc));
    const Bytes target = source_.At(state_.next);
    attempt.newEpc = HexText(target);
    const uint16_t oldPc = static_cast<uint16_t>(pcEpc[0] << 8 | pcEpc[1]);
    const std::vector<uint16_t> words = PcEpcWords(oldPc, target);
    const Bytes written = WordBytes(words);

    // A tag that was being written when the job stopped, and that already carries its EPC, is
    // only read back.
    const bool alreadyWritten = state_.pendingTid == attempt.tid && EpcOf(pcEpc) == target;
    if (!alreadyWritten) {
        state_.pendingTid = attempt.tid;
        if (!Save()) {
            attempt.result = kResultNoAnswer;
            return Finish(StepOutcome::kSaveFailed, attempt, false);
        }
        if (SelectsByTid(port_.ChipType())) port_.Select(TidSelect(tid));
        port_.WriteWords(kEpcBank, kPcWord, words, 0);
        if (options_.accessPassword) {
            const uint32_t p = *options_.accessPassword;
            port_.WriteWords(kReservedBank, kAccessPasswordWord,
                             {static_cast<uint16_t>(p >> 16), static_cast<uint16_t>(p)}, 0);
        }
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
    bool matches = ReadBackMatches(readBack, written);
    if (matches && options_.accessPassword) {
        const uint32_t p = *options_.accessPassword;
        const Bytes expected{static_cast<uint8_t>(p >> 24), static_cast<uint8_t>(p >> 16),
                             static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p)};
        matches = port_.ReadWords(kReservedBank, kAccessPasswordWord, 2, 0) == expected;
    }
    if (!matches) {
        // The tag does not carry the EPC (its EPC reads otherwise): the EPC stays free.
        state_.pendingTid.reset();
        ++state_.failed;
        heldTid_ = attempt.tid;
        const bool saved = Save();
        attempt.result = kResultFailed;
        return Finish(saved ? StepOutcome::kFailed : StepOutcome::kSaveFailed, attempt, true);
    }

    state_.pendingTid.reset();
    state_.tidsDone.insert(attempt.tid);
    ++state_.next;
    lastField_ = {Bytes(readBack.begin(), readBack.end())};
    attempt.result = kResultEncoded;
    if (!Save()) return Finish(StepOutcome::kSaveFailed, attempt, true);
    // Logged before the lock, so that a job stopped during the lock leaves no counted tag
    // without its line.
    StepReport encoded = Finish(StepOutcome::kEncoded, attempt, true);

    // Locked only once counted: a lock that fails leaves a tag that carries its EPC, which must
    // stay used.
    if (options_.lock != EpcLock::kNone) {
        const int action =
            options_.lock == EpcLock::kPermanent ? kLockNeverAccessible : kLockSecuredAccessible;
        const LockArguments args = LockArgumentsFor(port_.ChipType(), kLockEpcMemory, action);
        if (port_.Lock(args.action, args.areaOrMask, options_.accessPassword.value_or(0)) != 0) {
            ++state_.failed;
            Save();
            heldTid_ = attempt.tid;
            attempt.result = kResultLockFailed;
            return Finish(StepOutcome::kLockFailed, attempt, true);
        }
    }
    return encoded;
}

}  // namespace quorvan
