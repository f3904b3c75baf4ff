// The log of an encoding job: one CSV line for every attempt on a tag, appended, flushed and
// written through to the disk as it happens, so the log is complete up to the moment a job stops.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace quorvan {

struct Attempt {
    int64_t timeMs = 0;  // wall clock, ms since 1970
    std::string tid;     // hexadecimal; empty when none was read
    std::string oldEpc;  // the tag's EPC before the attempt (PC excluded)
    std::string newEpc;  // the EPC the attempt wrote, or empty
    std::string result;  // one of the kResult texts below
};

// Results as the log writes them.
inline constexpr char kResultEncoded[] = "encoded";
inline constexpr char kResultFailed[] = "failed";       // written, but the read-back differs
inline constexpr char kResultNoAnswer[] = "no answer";  // the tag stopped answering mid-way
inline constexpr char kResultPasswordFailed[] = "password failed";  // the EPC is on the tag
inline constexpr char kResultLockFailed[] = "lock failed";          // the EPC is on the tag
inline constexpr char kResultDone[] = "already encoded";            // its TID was done in this job
inline constexpr char kResultTwoTags[] = "two tags";
inline constexpr char kResultSameEpc[] = "two tags with the same EPC: encode them one at a time";
inline constexpr char kResultNoTid[] = "no TID";
inline constexpr char kResultShortTid[] = "TID without serial number";
inline constexpr char kResultWaiting[] = "waiting for pending tag";
// The tag that was being written was given up on: it may carry the EPC.
inline constexpr char kResultUncertain[] = "uncertain: check before reuse";

// "2026-12-16 18:40:12.345" in local time.
std::string FormatLogTime(int64_t timeMs);
// The attempt as its line in the log, without the line end.
std::string FormatLogLine(const Attempt& attempt);

class AttemptLog {
  public:
    // Appends to `path`, writing the heading first when the file is new or empty. An empty path
    // logs nothing.
    explicit AttemptLog(const std::string& path);
    ~AttemptLog();
    AttemptLog(const AttemptLog&) = delete;
    AttemptLog& operator=(const AttemptLog&) = delete;

    bool IsOpen() const { return file_ != nullptr; }
    void Append(const Attempt& attempt) { AppendLine(FormatLogLine(attempt)); }
    void AppendLine(const std::string& line);
    // Whether the log's last lines (its last MiB) hold this line.
    bool EndsWithin(const std::string& line) const;

  private:
    std::string path_;
    FILE* file_ = nullptr;
};

}  // namespace quorvan
