// An encoding job: one tag at a time on the reader gets the next EPC of its source. A tag counts
// only when its EPC read back as written; the job state is saved before every write and after
// every tag, so a stop at any moment costs neither a duplicate EPC nor a skipped one.
#pragma once

#include <cstddef>
#include <cstdint>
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
};

struct StepReport {
    StepOutcome outcome = StepOutcome::kNoTag;
    bool logged = false;  // the attempt is new and went to the log (repeats are not logged)
    Attempt attempt;
};

class EncodeEngine {
  public:
    // Begins the job, or resumes it when `jobPath` holds a job on the same source. Nothing, with
    // the reason, when the job file belongs to another source, cannot be written, or the options
    // ask for a lock they cannot have (a secured lock without a password, a permanent one
    // unconfirmed).
    static std::unique_ptr<EncodeEngine> Open(TagPort& port, const EpcSource& source,
                                              const EncodeOptions& options,
                                              const std::string& jobPath,
                                              const std::string& logPath, std::string* error);

    // One look at the field and, when it holds one tag that wants an EPC, one attempt on it.
    StepReport Step();

    const EncodeJobState& State() const { return state_; }
    size_t Done() const { return state_.tidsDone.size(); }
    size_t Failed() const { return state_.failed; }
    size_t Left() const { return source_.Count() - state_.next; }
    bool Resumed() const { return resumed_; }

  private:
    EncodeEngine(TagPort& port, const EpcSource& source, const EncodeOptions& options,
                 std::string jobPath, const std::string& logPath);
    StepReport Attempt(const Bytes& pcEpc, const Bytes& tid);
    StepReport Finish(StepOutcome outcome, quorvan::Attempt attempt, bool log);
    bool Save();
    // Reselects the tag for the read-back: by TID where the chip can, else by the EPC it should
    // now carry, else by the one it had.
    bool Reselect(const Bytes& tid, const Bytes& written, const Bytes& old);

    TagPort& port_;
    const EpcSource& source_;
    EncodeOptions options_;
    std::string jobPath_;
    AttemptLog log_;
    EncodeJobState state_;
    bool resumed_ = false;
    std::vector<Bytes> lastField_;  // what the previous step saw, to log a refusal only once
    std::optional<std::string> heldTid_;
};

// The words written at the PC word: the PC with its length field set to the EPC's words (its
// other bits kept from `oldPc`), then the EPC.
std::vector<uint16_t> PcEpcWords(uint16_t oldPc, const Bytes& epc);

}  // namespace quorvan
