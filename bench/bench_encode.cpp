// Encode: verified tags per second on the simulated encoding field with the line paced at
// 115,200 baud. A tag is placed as soon as the one before it verified and taken out; the time
// covers the look at the field, the TID read, the select, the write and the read-back. The
// baseline is one inventory round alone, the least any tag costs.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "drivers/uhf.h"
#include "encode/engine.h"
#include "readersim/as3992_reader.h"
#include "readersim/indy_reader.h"
#include "readersim/pacer.h"
#include "readersim/pty_line.h"

using namespace std::chrono_literals;

namespace {

constexpr size_t kTags = 6;

template <typename Reader>
void Encode(benchmark::State& state, quorvan::UHF& driver, int32_t chip, int port) {
    Reader reader{readersim::TagPopulation()};
    readersim::PtyLine line(reader);
    line.SetByteRate(readersim::BytesPerSecondAt(115200));
    setenv(("KESTAVI_COM" + std::to_string(port)).c_str(), line.path().c_str(), 1);
    driver.SetChipType(chip);
    ReaderInfo info{};
    info.portNumber = static_cast<uint8_t>(port);
    info.baudRate = 115200;
    if (driver.Connect(&info) != 1) {
        state.SkipWithError("no connection");
        return;
    }
    quorvan::DriverTagPort port_(driver);
    const auto folder = std::filesystem::temp_directory_path() / "quorvan-bench-encode";
    std::filesystem::create_directories(folder);
    double seconds = 0, roundSeconds = 0;
    size_t tags = 0, serial = 0;
    for (auto _ : state) {
        std::filesystem::remove(folder / "job");
        std::string error;
        const auto source =
            *quorvan::EpcSource::FromSgtin({1, "0614141", "812345", 1}, kTags, &error);
        auto engine =
            quorvan::EncodeEngine::Open(port_, source, {}, (folder / "job").string(), "", &error);
        const auto start = std::chrono::steady_clock::now();
        while (engine->Left() > 0) {
            const size_t tag = reader.WithTags(
                [&](auto& f) { return f.Place(readersim::MakeFactoryTag(7, serial++)); });
            for (int i = 0; i < 5 && engine->Step().outcome != quorvan::StepOutcome::kEncoded;
                 ++i) {
            }
            reader.WithTags([&](auto& f) {
                f.Remove(tag);
                return 0;
            });
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        tags += engine->Done();
        const auto roundStart = std::chrono::steady_clock::now();
        port_.InventoryRound();
        roundSeconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - roundStart).count();
    }
    driver.Disconnect(nullptr);
    std::filesystem::remove_all(folder);
    state.counters["verified_tags_per_s"] = tags / seconds;
    state.counters["inventory_round_ms"] = 1000 * roundSeconds / state.iterations();
}

void BM_EncodeR2000(benchmark::State& state) {
    Encode<readersim::IndyReader>(state, quorvan::Drivers().r2000Com, quorvan::kChipR2000, 52);
}
void BM_EncodeAS3992(benchmark::State& state) {
    Encode<readersim::As3992Reader>(state, quorvan::Drivers().as3992Com, quorvan::kChipAS3992, 53);
}
BENCHMARK(BM_EncodeR2000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EncodeAS3992)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
