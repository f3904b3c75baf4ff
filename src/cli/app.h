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
enum class StopReason {
    kNone,
    kSignal,
    kDuration,
    kCount,
    kOutputClosed,  // the output's reader went away (a closed pipe): a quiet end
    kOutputFailed,  // the output could not be written (a full disk)
    kLinkLost,
    kBroker,
};

class StopControl {
  public:
    void Request(StopReason reason);
    StopReason Reason() const;
    // Waits until a reason is given or the time is up; returns the reason (kNone on time-out).
    StopReason WaitFor(std::chrono::milliseconds timeout) const;
    void Reset();
    // True while a reason is given: for waits that only poll a flag.
    const std::atomic<bool>& Flag() const { return flag_; }
    // The signal that asked for the stop (SIGINT, SIGTERM, SIGHUP), 0 when none did.
    void RequestBySignal(int signal);
    int Signal() const { return signal_.load(); }

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    StopReason reason_ = StopReason::kNone;
    std::atomic<bool> flag_{false};
    std::atomic<int> signal_{0};
};

// Where a run writes: standard output (a stream of its own, since the library's trace lines use
// the process's standard output) and whether standard error is a terminal.
struct RunContext {
    std::FILE* out = nullptr;
    bool statusLine = false;        // standard error is a terminal: show the live status line
    bool outputIsTerminal = false;  // standard output is one too: rows and the status line meet
    StopControl* stop = nullptr;
};

// The writer of a verb's records: --output, else the run's standard output.
std::unique_ptr<RecordWriter> OpenWriter(const Options& options, const RunContext& context,
                                         std::string* error);
// Prints "quorvan-cli: <text>" on standard error.
void Complain(const std::string& text);

// A verb other than inventory stopped by a signal before it could start ends as the signal would
// have ended it: 128 + its number.
inline constexpr int kExitSignalBase = 128;

int RunInventory(const Options& options, const RunContext& context);
int RunInfo(const Options& options, const RunContext& context);
int RunPower(const Options& options, const RunContext& context);
int RunTagAccess(const Options& options, const RunContext& context);

int RunVerb(const Options& options, const RunContext& context);

}  // namespace quorvan::cli
