// The state of an encoding job, written to its job file atomically after every tag that changes
// it, so that a job stopped at any moment (a crash, a pulled cable, the power) resumes without
// giving an EPC to two tags and without leaving one out.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quorvan {

// What a tag that carries its EPC still waits for, in the order the job does it.
enum class FinishStage { kPassword, kLock };

struct UnfinishedTag {
    FinishStage stage = FinishStage::kPassword;
    std::string epc;     // the EPC the tag carries (hexadecimal), for its log line
    std::string oldEpc;  // the EPC it came with
};

// An EPC given up on: written to a tag that was lost before the job knew whether it took.
struct UncertainEpc {
    std::string epc;
    std::string tid;  // the tag it went to, which may carry it
};

struct EncodeJobState {
    std::string sourceKey;           // EpcSource::Key of the EPCs the job was begun with
    size_t next = 0;                 // index of the next EPC to give
    std::set<std::string> tidsDone;  // TIDs (hexadecimal) of the tags that carry their EPC
    // The tag that EPC `next` was being written to when the state was last saved: until it is
    // seen again the job cannot know whether it took the EPC, so the EPC stays reserved for it.
    std::optional<std::string> pendingTid;
    size_t failed = 0;  // attempts reported as failed
    // Tags of tidsDone whose access password or lock was under way: done when they are seen again.
    std::map<std::string, UnfinishedTag> unfinished;
    // EPCs behind `next` that no tag was counted for: never given again.
    std::vector<UncertainEpc> uncertain;
    // Log lines that belong to this state and may not have reached the log yet: the state is
    // saved first, then its lines appended, and a job resumed appends those the log lacks.
    std::vector<std::string> logLines;
};

// Writes the state to a file beside `path`, flushes it to the disk and renames it over `path`,
// so the file always holds either the old state or the new one whole. False when any step fails.
bool SaveJobState(const std::string& path, const EncodeJobState& state);
// The state of a job file; nothing when the file is missing or is not a whole job file.
std::optional<EncodeJobState> LoadJobState(const std::string& path);

}  // namespace quorvan
