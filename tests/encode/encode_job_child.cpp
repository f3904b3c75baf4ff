// The encoding job as the exactly-once test runs it in a process of its own: the job through the
// chip's driver on serial port 1 (KESTAVI_COM1), one step at a time as the test says, killed by
// itself right after its n-th step, where a step is every exchange with the reader and every
// write to the job file or the log.
//
//   encode_job_child as3992|r2000 JOB LOG FIRST-SERIAL COUNT KILL-AFTER (0: never)
//
// Talks to the test on descriptors 3 (out) and 4 (in): after each step of the job it writes
// "<outcome> <waits for a tag>" and reads "step", "giveup" or "quit"; at the end it writes
// "finished <steps>".
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "drivers/uhf.h"
#include "encode/engine.h"

namespace quorvan {
namespace {

constexpr uint32_t kPassword = 0x5EC0DE01;

size_t g_steps = 0;
size_t g_killAfter = 0;

void Stepped() {
    if (++g_steps == g_killAfter) ::kill(::getpid(), SIGKILL);
}

// Every exchange with the reader is a step.
class SteppingPort : public TagPort {
  public:
    explicit SteppingPort(TagPort& inner) : inner_(inner) {}
    int32_t ChipType() const override { return inner_.ChipType(); }
    std::vector<Bytes> InventoryRound() override { return Tick(inner_.InventoryRound()); }
    bool Select(const SelectParams& p) override { return Tick(inner_.Select(p)); }
    Bytes ReadWords(uint16_t b, uint16_t at, uint16_t n, uint32_t pw) override {
        return Tick(inner_.ReadWords(b, at, n, pw));
    }
    int32_t WriteWords(uint8_t b, uint16_t at, const std::vector<uint16_t>& w,
                       uint32_t pw) override {
        return Tick(inner_.WriteWords(b, at, w, pw));
    }
    int32_t Lock(int32_t a, int32_t m, uint32_t pw) override { return Tick(inner_.Lock(a, m, pw)); }

  private:
    template <typename T>
    T Tick(T answer) {
        Stepped();
        return answer;
    }
    TagPort& inner_;
};

int Run(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: %s as3992|r2000 JOB LOG FIRST-SERIAL COUNT KILL-AFTER\n",
                     argv[0]);
        return 2;
    }
    const bool r2000 = std::strcmp(argv[1], "r2000") == 0;
    g_killAfter = std::strtoull(argv[6], nullptr, 10);
    FILE* out = ::fdopen(3, "w");
    FILE* in = ::fdopen(4, "r");
    if (out == nullptr || in == nullptr) {
        std::fprintf(stderr, "no descriptors 3 and 4 from the test\n");
        return 2;
    }

    UHF& driver = r2000 ? static_cast<UHF&>(Drivers().r2000Com) : Drivers().as3992Com;
    driver.SetChipType(r2000 ? kChipR2000 : kChipAS3992);
    driver.SetLinkType(kLinkCom);
    ReaderInfo info{};
    info.portNumber = 1;
    info.baudRate = 115200;
    if (driver.Connect(&info) != 1) {
        std::fprintf(stderr, "cannot connect to %s\n", std::getenv("KESTAVI_COM1"));
        return 3;
    }

    std::string error;
    const auto source =
        EpcSource::FromSgtin({1, "0614141", "812345", std::strtoull(argv[4], nullptr, 10)},
                             std::strtoull(argv[5], nullptr, 10), &error);
    if (!source) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    DriverTagPort driverPort(driver);
    SteppingPort port(driverPort);
    EncodeOptions options;
    options.accessPassword = kPassword;
    options.lock = EpcLock::kSecured;
    auto engine = EncodeEngine::Open(port, *source, options, argv[2], argv[3], &error);
    if (!engine) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 4;
    }
    engine->SetWriteHook(Stepped);
    char command[32] = "step";
    for (;;) {
        const StepReport report =
            std::strncmp(command, "giveup", 6) == 0 ? engine->GiveUp() : engine->Step();
        if (report.outcome == StepOutcome::kFinished) break;
        std::fprintf(out, "%d %d\n", static_cast<int>(report.outcome),
                     engine->WaitsForTag() ? 1 : 0);
        std::fflush(out);
        if (std::fgets(command, sizeof command, in) == nullptr ||
            std::strncmp(command, "quit", 4) == 0)
            return 5;
    }
    std::fprintf(out, "finished %zu\n", g_steps);
    std::fflush(out);
    driver.Disconnect(nullptr);
    return 0;
}

}  // namespace
}  // namespace quorvan

int main(int argc, char** argv) {
    return quorvan::Run(argc, argv);
}
