// An encoding job: one tag at a time on the reader gets the next EPC of its source. A tag counts
// only when its EPC read back as written; the job state is saved before every write and after
// every tag, so a stop at any moment costs neither a duplicate EPC nor a skipped one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "encode/attemptlog.h"
#include "encode/epcsource.h"
#include "encode/jobfile.h"
#include "encode/tagport.h"

namespace quorvan {

enum class EpcLock {
    kNone,
    kSecured,    // writeable only with the access password
    kPermanent,  // never writeable again
};

struct EncodeOptions {
    std::optional<uint32_t> accessPassword;  // written to each tag when set
    EpcLock lock = EpcLock::kNone;
    // A permanent lock cannot be undone: the job refuses it unless the operator confirmed it.
    bool permanentLockConfirmed = false;
};

enum class StepOutcome {
    kNoTag,
    kTwoTags,            // refused: more than one tag answered; nothing written
    kNoTid,              // the tag's TID could not be read
    kAlreadyDone,        // its TID already carries an EPC of this job; nothing written
    kHeld,               // the tag just failed and has not left the field; not tried again
    kWaitingForPending,  // another tag holds the reservation of the next EPC (see jobfile.h)
    kEncoded,
    kFailed,      // written but read back different: the EPC stays free
    kNoAnswer,    // the tag stopped answering after the write: the EPC stays reserved
    kLockFailed,  // the EPC verified and is used, but the lock did not take
    kFinished,    // every EPC is used
    kSaveFailed,  // the job file could not be written; the job must stop
    // Refused: two tags answered with the same EPC, or the TID read twice differed. A reader
    // that addresses tags by EPC cannot tell such tags apart.
    kSameEpc,
    kShortTid,        // refused: the tag's TID has no serial number, so it names no single tag
    kPasswordFailed,  // the EPC verified and is used, but the access password did not take
    kGivenUp,         // the operator gave up on the tags the job waited for
};

struct StepReport {
    StepOutcome outcome = StepOutcome::kNoTag;
    bool logged = false;  // the attempt is new and went to the log (repeats are not logged)
    Attempt attempt;
    // With kHeld: what the held tag's attempt ended in.
    StepOutcome heldFor = StepOutcome::kFailed;
};

class EncodeEngine {
  public:
    // Begins the job, or resumes it when `jobPath` holds a job on the same source, appending to
    // the log the lines the job file says belong to it and the log lacks. Nothing, with the
    // reason, when the job file belongs to another source, is damaged, cannot be written, or the
    // options ask for a lock they cannot have (a secured lock without a password, a permanent one
    // unconfirmed).
    static std::unique_ptr<EncodeEngine> Open(TagPort& port, const EpcSource& source,
                                              const EncodeOptions& options,
                                              const std::string& jobPath,
                                              const std::string& logPath, std::string* error);

    // One look at the field and, when it holds one tag that wants an EPC (or its password or
    // lock), one attempt on it.
    StepReport Step();
    // Whether the job waits for a tag to come back: the one being written when it stopped or
    // lost, or one that carries its EPC but still wants its password or lock.
    bool WaitsForTag() const;
    // Gives up on the tags the job waits for: the EPC of the tag being written is marked
    // uncertain (never given again, listed in the job file and the log), the others are counted
    // failed with their EPCs used. The job goes on with the next EPC.
    StepReport GiveUp();

    const EncodeJobState& State() const { return state_; }
    size_t Done() const { return state_.tidsDone.size(); }
    size_t Failed() const { return state_.failed; }
    size_t Left() const { return source_.Count() - state_.next; }
    bool Resumed() const { return resumed_; }
    // Called after every write to the job file or the log (tests stop the process there).
    void SetWriteHook(std::function<void()> hook) { writeHook_ = std::move(hook); }

  private:
    EncodeEngine(TagPort& port, const EpcSource& source, const EncodeOptions& options,
                 std::string jobPath, const std::string& logPath);
    StepReport Attempt(const Bytes& pcEpc, const Bytes& tid, bool alreadyWritten);
    // The access password and the lock of a tag that carries its EPC (state_.unfinished).
    StepReport FinishTag(const std::string& tid, const Bytes& pcEpc);
    StepReport Finish(StepOutcome outcome, quorvan::Attempt attempt, bool log);
    // Saves the state with its log lines, then appends them to the log.
    bool SaveAndLog(const std::vector<quorvan::Attempt>& lines);
    bool Save();
    // The whole TID of the selected tag, read again when a read fails; empty when none came.
    Bytes ReadWholeTid();
    // Reselects the tag for the read-back: by TID where the chip can, else by the EPC it should
    // now carry, else by the one it had.
    bool Reselect(const Bytes& tid, const Bytes& written, const Bytes& old);
    bool SelectTag(const std::string& tid, const Bytes& pcEpc);
    bool WritePassword();
    bool LockTag();

    TagPort& port_;
    const EpcSource& source_;
    EncodeOptions options_;
    std::string jobPath_;
    AttemptLog log_;
    EncodeJobState state_;
    bool resumed_ = false;
    std::vector<Bytes> lastField_;  // what the previous step saw, to log a refusal only once
    std::optional<std::string> heldTid_;
    StepOutcome heldFor_ = StepOutcome::kFailed;
    std::function<void()> writeHook_;
};

// The words written at the PC word: the PC with its length field set to the EPC's words, the
// user-memory and extended-PC indicators kept from `oldPc` (they describe the tag), and the
// numbering-system toggle and the AFI cleared, so the tag announces an EPC; then the EPC.
std::vector<uint16_t> PcEpcWords(uint16_t oldPc, const Bytes& epc);

}  // namespace quorvan
