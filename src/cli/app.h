// The verbs of quorvan-cli over a reader link, and how a run is told to stop.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include <memory>
#include <string>

#include "cli/options.h"
#include "cli/output.h"

namespace quorvan::cli {

// Why a scan ends. The first reason given wins until Reset.
enum class StopReason { kNone, kSignal, kDuration, kCount, kOutputClosed, kLinkLost, kBroker };

class StopControl {
  public:
    void Request(StopReason reason);
    StopReason Reason() const;
    // Waits until a reason is given or the time is up; returns the reason (kNone on time-out).
    StopReason WaitFor(std::chrono::milliseconds timeout) const;
    void Reset();
    // True while a reason is given: for waits that only poll a flag.
    const std::atomic<bool>& Flag() const { return flag_; }

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    StopReason reason_ = StopReason::kNone;
    std::atomic<bool> flag_{false};
};

// Where a run writes: standard output (a stream of its own, since the library's trace lines use
// the process's standard output) and whether standard error is a terminal.
struct RunContext {
    std::FILE* out = nullptr;
    bool statusLine = false;  // standard error is a terminal: show the live status line
    StopControl* stop = nullptr;
};

// The writer of a verb's records: --output, else the run's standard output.
std::unique_ptr<RecordWriter> OpenWriter(const Options& options, const RunContext& context,
                                         std::string* error);
// Prints "quorvan-cli: <text>" on standard error.
void Complain(const std::string& text);

int RunInventory(const Options& options, const RunContext& context);
int RunInfo(const Options& options, const RunContext& context);
int RunPower(const Options& options, const RunContext& context);
int RunTagAccess(const Options& options, const RunContext& context);

int RunVerb(const Options& options, const RunContext& context);

}  // namespace quorvan::cli
