// The state of an encoding job, written to its job file atomically after every tag that changes
// it, so that a job stopped at any moment (a crash, a pulled cable, the power) resumes without
// giving an EPC to two tags and without leaving one out.
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>

namespace quorvan {

struct EncodeJobState {
    std::string sourceKey;           // EpcSource::Key of the EPCs the job was begun with
    size_t next = 0;                 // index of the next EPC to give
    std::set<std::string> tidsDone;  // TIDs (hexadecimal) of the tags that carry their EPC
    // The tag that EPC `next` was being written to when the state was last saved: until it is
    // seen again the job cannot know whether it took the EPC, so the EPC stays reserved for it.
    std::optional<std::string> pendingTid;
    size_t failed = 0;  // attempts reported as failed
};

// Writes the state to a file beside `path`, flushes it to the disk and renames it over `path`,
// so the file always holds either the old state or the new one whole. False when any step fails.
bool SaveJobState(const std::string& path, const EncodeJobState& state);
// The state of a job file; nothing when the file is missing or is not a whole job file.
std::optional<EncodeJobState> LoadJobState(const std::string& path);

}  // namespace quorvan
