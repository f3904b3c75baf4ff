// Exactly once, whatever the moment the program dies: an encoding job with an access password and
// a secured lock runs in a child process against a simulated reader on a pseudo-terminal, and is
// killed right after its n-th step (every exchange with the reader, every write to the job file or
// the log), for every n; then a new process resumes it, on the same chip or on the other, until
// every EPC is used. A tag is lifted by the operator right after its write and given up on. In the
// end every EPC sits on exactly one tag, every tag carries one EPC of the job at most, each done
// tag has its password and locks, and the log and the job file tell the same.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "drivers/uhf.h"
#include "encode/engine.h"
#include "readersim/as3992_reader.h"
#include "readersim/indy_reader.h"
#include "readersim/pty_line.h"
#include "temp_folder.h"

extern char** environ;

namespace quorvan {
namespace {

using readersim::TagPopulation;

constexpr uint32_t kPassword = 0x5EC0DE01;  // as the child sets it
constexpr uint64_t kFirstSerial = 4000;
constexpr size_t kEpcs = 2;
constexpr size_t kLiftedTag = 0;     // the first tag is lifted right after its write
constexpr size_t kTags = kEpcs + 2;  // spares for tags put aside
constexpr int kChildSilenceMs = 30000;
constexpr size_t kMostOutcomes = 400;
// Scenarios at once: the children mostly wait on their readers, but a machine too busy to answer
// in the drivers' time makes reads go astray (refusals and failures the test takes in its stride).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr size_t kWorkers = 10;
#else
constexpr size_t kWorkers = 20;
#endif

const char* ChipName(int32_t chip) {
    return chip == kChipR2000 ? "r2000" : "as3992";
}

// The station of one scenario: a reader of each chip on a pseudo-terminal, one field of tags
// carried from one to the other when the job is resumed on the other chip, and the operator.
class Station {
  public:
    Station() {
        TagPopulation field;
        for (size_t i = 0; i < kTags; ++i) {
            readersim::Tag tag = readersim::MakeFactoryTag(17, i);
            tag.inField = false;
            tag.liftedAfterEpcWrite = i == kLiftedTag;
            field.tags().push_back(tag);
        }
        as3992_.WithTags([&](TagPopulation& f) { f = field; });
    }

    template <typename F>
    auto WithTags(F&& f) {
        return chip_ == kChipR2000 ? indy_.WithTags(f) : as3992_.WithTags(f);
    }

    // Moves the field to the reader of `chip`, as the operator carries the tags over.
    void UseChip(int32_t chip) {
        if (chip == chip_) return;
        const TagPopulation field = WithTags([](TagPopulation& f) { return f; });
        chip_ = chip;
        WithTags([&](TagPopulation& f) { f = field; });
    }
    std::string LinePath() const {
        return chip_ == kChipR2000 ? indyLine_.path() : as3992Line_.path();
    }

    // What the operator does after an outcome: "step", "giveup" or "quit" (with the reason).
    std::string Operate(StepOutcome outcome, bool waiting, std::string* unexpected) {
        const bool currentIn =
            current_ && WithTags([&](TagPopulation& f) { return f.tags()[*current_].inField; });
        switch (outcome) {
            case StepOutcome::kEncoded:
            case StepOutcome::kAlreadyDone:
            case StepOutcome::kPasswordFailed:
            case StepOutcome::kLockFailed:
            case StepOutcome::kFailed:
            case StepOutcome::kHeld:
                // Taken away once the window says it is done, or put aside.
                if (currentIn) WithTags([&](TagPopulation& f) { f.Remove(*current_); });
                current_.reset();
                break;
            case StepOutcome::kGivenUp:
                current_.reset();
                break;
            case StepOutcome::kNoTag:
            case StepOutcome::kNoAnswer:
            // Refusals that write nothing: a read that went astray on a busy machine.
            case StepOutcome::kNoTid:
            case StepOutcome::kSameEpc:
                break;
            default:
                *unexpected = "outcome " + std::to_string(static_cast<int>(outcome));
                return "quit";
        }
        // The tag the job waits for was lifted and is lost.
        if (waiting && current_ == kLiftedTag && !currentIn) return "giveup";
        // A lost tag the job no longer waits for (given up before the job was killed).
        if (!waiting && current_ && !currentIn) current_.reset();
        if (!current_ && placed_ < kTags && !waiting) {
            current_ = placed_++;
            WithTags([&](TagPopulation& f) { f.tags()[*current_].inField = true; });
        }
        return "step";
    }

  private:
    readersim::As3992Reader as3992_{TagPopulation()};
    readersim::PtyLine as3992Line_{as3992_};
    readersim::IndyReader indy_{TagPopulation()};
    readersim::PtyLine indyLine_{indy_};
    int32_t chip_ = kChipAS3992;
    std::optional<size_t> current_;
    size_t placed_ = 0;
};

struct ChildEnd {
    bool killed = false;
    bool finished = false;
    size_t steps = 0;
    std::string trouble;
};

// Runs the job in a child process on the station's current chip until it ends or is killed.
ChildEnd RunChild(Station& station, int32_t chip, const std::string& job, const std::string& log,
                  size_t killAfter) {
    ChildEnd end;
    int toChild[2], fromChild[2];
    if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0) {
        end.trouble = "no pipe";
        return end;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 3);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 4);
    // The drivers' trace lines go to standard output.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::strncmp(*e, "KESTAVI_COM", 11) != 0) env.emplace_back(*e);
    env.push_back("KESTAVI_COM1=" + station.LinePath());
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string serial = std::to_string(kFirstSerial), count = std::to_string(kEpcs),
                      kill = std::to_string(killAfter);
    const char* argv[] = {ENCODE_JOB_CHILD, ChipName(chip), job.c_str(),  log.c_str(),
                          serial.c_str(),   count.c_str(),  kill.c_str(), nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, ENCODE_JOB_CHILD, &actions, nullptr,
                                    const_cast<char* const*>(argv), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    if (spawned != 0) {
        ::close(toChild[1]);
        ::close(fromChild[0]);
        end.trouble = "cannot start the child";
        return end;
    }
    std::string buffered;
    for (size_t outcomes = 0;; ++outcomes) {
        if (outcomes > kMostOutcomes) {
            end.trouble = "the job does not end";
            ::kill(pid, SIGKILL);
            break;
        }
        // One line from the child.
        size_t lineEnd;
        bool gone = false;
        while ((lineEnd = buffered.find('\n')) == std::string::npos) {
            pollfd p{fromChild[0], POLLIN, 0};
            char bytes[256];
            const ssize_t n =
                ::poll(&p, 1, kChildSilenceMs) > 0 ? ::read(fromChild[0], bytes, sizeof bytes) : -1;
            if (n <= 0) {
                if (n < 0) end.trouble = "the child fell silent";
                gone = true;
                break;
            }
            buffered.append(bytes, static_cast<size_t>(n));
        }
        if (gone) {
            if (!end.trouble.empty()) ::kill(pid, SIGKILL);
            break;
        }
        const std::string line = buffered.substr(0, lineEnd);
        buffered.erase(0, lineEnd + 1);
        if (line.rfind("finished ", 0) == 0) {
            end.finished = true;
            end.steps = std::strtoull(line.c_str() + 9, nullptr, 10);
            continue;
        }
        int outcome = 0, waiting = 0;
        if (std::sscanf(line.c_str(), "%d %d", &outcome, &waiting) != 2) {
            end.trouble = "odd line " + line;
            ::kill(pid, SIGKILL);
            break;
        }
        const std::string command =
            station.Operate(static_cast<StepOutcome>(outcome), waiting != 0, &end.trouble) + "\n";
        if (::write(toChild[1], command.data(), command.size()) < 0) break;
    }
    ::close(fromChild[0]);
    ::close(toChild[1]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    end.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    if (!end.killed && !(WIFEXITED(status) && WEXITSTATUS(status) == 0) && end.trouble.empty())
        end.trouble = "the child ended with status " + std::to_string(status);
    return end;
}

std::string Hex(const Bytes& bytes) {
    return HexText(bytes);
}

Bytes HexBytes(const std::string& text) {
    Bytes bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Every EPC on exactly one tag, every done tag finished, the log and the job file agreeing.
std::string CheckEnd(Station& station, const std::string& job, const std::string& log) {
    std::ostringstream fault;
    std::string error;
    const auto source = EpcSource::FromSgtin({1, "0614141", "812345", kFirstSerial}, kEpcs, &error);
    const auto state = LoadJobState(job);
    if (!state) return "no job file";
    if (state->next != kEpcs || state->pendingTid || !state->unfinished.empty())
        fault << "job not ended; ";

    // The log: the final line of each done tag (encoded, or counted with its password or lock
    // failed) and of each EPC given up on, once each.
    std::map<std::string, std::multiset<std::string>> finalLines;  // TID -> "result EPC"
    std::multiset<std::string> givenUp;
    std::istringstream lines(ReadText(log));
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line)) {
        std::vector<std::string> cells;
        std::istringstream row(line);
        for (std::string cell; std::getline(row, cell, ',');)
            cells.push_back(cell);
        if (cells.size() != 5) {
            fault << "odd log line " << line << "; ";
            continue;
        }
        if (cells[4] == kResultEncoded || cells[4] == kResultPasswordFailed ||
            cells[4] == kResultLockFailed)
            finalLines[cells[1]].insert(cells[4] + " " + cells[3]);
        if (cells[4] == kResultUncertain) givenUp.insert(cells[3]);
    }

    std::map<std::string, std::string> epcOfTid;  // every tag of the field
    std::map<std::string, int> carriers;          // EPC -> tags carrying it
    station.WithTags([&](TagPopulation& f) {
        for (const readersim::Tag& tag : f.tags()) {
            const std::string tid = Hex(tag.banks[readersim::kTid]), epc = Hex(tag.Epc());
            epcOfTid[tid] = epc;
            ++carriers[epc];
            if (state->tidsDone.count(tid) == 0) continue;
            const auto& final = finalLines[tid];
            if (final.size() != 1) {
                fault << final.size() << " final log lines for " << tid << "; ";
                continue;
            }
            const std::string result = final.begin()->substr(0, final.begin()->rfind(' '));
            if (final.begin()->substr(result.size() + 1) != epc)
                fault << "log and tag " << tid << " differ on its EPC; ";
            if (result != kResultPasswordFailed && tag.AccessPassword() != kPassword)
                fault << "no password on " << tid << "; ";
            if (result == kResultEncoded &&
                (tag.locks[readersim::kEpcMemory] != readersim::kSecuredAccessible ||
                 tag.locks[readersim::kAccessPassword] != readersim::kSecuredAccessible))
                fault << "not locked: " << tid << "; ";
        }
    });
    for (const auto& [tid, final] : finalLines)
        if (state->tidsDone.count(tid) == 0) fault << "logged as done, not in the job: " << tid;

    std::set<std::string> uncertain;
    for (const UncertainEpc& u : state->uncertain)
        uncertain.insert(u.epc);
    if (uncertain.size() != state->uncertain.size() || uncertain.empty())
        fault << "the lost tag's EPC given up once; ";
    if (givenUp != std::multiset<std::string>(uncertain.begin(), uncertain.end()))
        fault << "log's given-up lines differ; ";
    if (state->tidsDone.size() + uncertain.size() != kEpcs) fault << "done and given up; ";
    std::set<std::string> doneEpcs;
    for (const std::string& tid : state->tidsDone) {
        const std::string epc = epcOfTid.count(tid) != 0 ? epcOfTid[tid] : "";
        if (!source->IndexOf(HexBytes(epc)) || uncertain.count(epc) != 0 ||
            !doneEpcs.insert(epc).second)
            fault << "done tag " << tid << " carries " << epc << "; ";
    }
    for (size_t i = 0; i < kEpcs; ++i) {
        const std::string epc = Hex(source->At(i));
        // An EPC given up on may sit on the tag it went to; every other one is on its tag alone.
        const bool right = uncertain.count(epc) != 0
                               ? carriers[epc] <= 1
                               : doneEpcs.count(epc) != 0 && carriers[epc] == 1;
        if (!right) fault << "EPC " << epc << " on " << carriers[epc] << " tags; ";
    }
    return fault.str();
}

struct Scenario {
    int32_t start;
    int32_t resume;
    size_t killAfter;
};

// Kills the job after step `killAfter` on one chip and resumes it on the other (or the same).
std::string RunScenario(const Scenario& s) {
    TempFolder folder;
    const std::string job = folder.File("job"), log = folder.File("log.csv");
    Station station;
    station.UseChip(s.start);
    const ChildEnd first = RunChild(station, s.start, job, log, s.killAfter);
    if (!first.trouble.empty()) return "first run: " + first.trouble;
    if (!first.killed) return "not killed";
    station.UseChip(s.resume);
    const ChildEnd second = RunChild(station, s.resume, job, log, 0);
    if (!second.trouble.empty()) return "resumed run: " + second.trouble;
    if (!second.finished) return "resumed run did not finish";
    return CheckEnd(station, job, log);
}

// The steps of a whole job on a chip, run without a kill (and checked like the others).
size_t StepsOfAJob(int32_t chip) {
    TempFolder folder;
    const std::string job = folder.File("job"), log = folder.File("log.csv");
    Station station;
    station.UseChip(chip);
    const ChildEnd end = RunChild(station, chip, job, log, 0);
    EXPECT_TRUE(end.trouble.empty()) << end.trouble;
    EXPECT_TRUE(end.finished);
    EXPECT_EQ(CheckEnd(station, job, log), "");
    return end.steps;
}

TEST(EncodeExactlyOnce, KilledAfterEveryStepAndResumedOnEitherChip) {
    std::vector<Scenario> scenarios;
    size_t as3992Steps = 0;
    std::thread other([&] { as3992Steps = StepsOfAJob(kChipAS3992); });
    const size_t r2000Steps = StepsOfAJob(kChipR2000);
    other.join();
    for (int32_t start : {kChipAS3992, kChipR2000}) {
        const size_t steps = start == kChipR2000 ? r2000Steps : as3992Steps;
        ASSERT_GT(steps, 20u) << ChipName(start);
        // Every other stop resumes on the other chip.
        const int32_t other = start == kChipR2000 ? kChipAS3992 : kChipR2000;
        for (size_t k = 1; k < steps; ++k)
            scenarios.push_back({start, k % 2 == 0 ? start : other, k});
    }
    std::atomic<size_t> nextScenario{0};
    std::mutex mutex;
    std::vector<std::string> faults;
    std::vector<std::thread> workers;
    for (size_t w = 0; w < std::min(kWorkers, scenarios.size()); ++w)
        workers.emplace_back([&] {
            for (size_t i; (i = nextScenario++) < scenarios.size();) {
                const Scenario& s = scenarios[i];
                const std::string fault = RunScenario(s);
                if (fault.empty()) continue;
                std::lock_guard lock(mutex);
                faults.push_back(std::string(ChipName(s.start)) + " killed after step " +
                                 std::to_string(s.killAfter) + ", resumed on " +
                                 ChipName(s.resume) + ": " + fault);
            }
        });
    for (std::thread& w : workers)
        w.join();
    for (const std::string& fault : faults)
        ADD_FAILURE() << fault;
}

}  // namespace
}  // namespace quorvan
