// Locate: the simulated AS3992's locate tag answering as fast as a 115,200-baud line carries its
// reports; a consumer ticking at the locate window's pace hands the reads to the meter. Reports
// the report-to-meter latency (median and 99th percentile, from the report reaching the host to
// the meter taking it), the meter updates and the reads per second. The baseline is the tick
// itself: the latency can be no better than about half of it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "drivers/uhf.h"
#include "locate/scan.h"
#include "readersim/as3992_reader.h"
#include "readersim/pacer.h"
#include "readersim/pty_line.h"

using namespace std::chrono_literals;

namespace {

constexpr auto kTick = 20ms;  // CLocateWindow::kRefreshMs

void BM_LocateMeter(benchmark::State& state) {
    readersim::TagPopulation field;
    field.tags().push_back(readersim::MakeLocateTag(std::chrono::steady_clock::now(), 4000ms));
    readersim::As3992Reader reader(std::move(field));
    reader.SetReportPeriod(0us);
    readersim::PtyLine line(reader);
    line.SetByteRate(readersim::BytesPerSecondAt(115200));
    setenv("KESTAVI_COM51", line.path().c_str(), 1);
    quorvan::AS3992_COM& driver = quorvan::Drivers().as3992Com;
    driver.SetChipType(quorvan::kChipAS3992);
    ReaderInfo info{};
    info.portNumber = 51;
    info.baudRate = 115200;
    if (driver.Connect(&info) != 1) {
        state.SkipWithError("no connection");
        return;
    }
    const auto pcEpc = reader.WithTags([](auto& f) { return f.tags().front().PcEpc(); });
    std::vector<double> latencyMs;
    size_t updates = 0, reads = 0;
    double seconds = 0;
    for (auto _ : state) {
        quorvan::LocateScan scan(driver, pcEpc);
        quorvan::LocateMeter meter(quorvan::SignalScale::kPercentOf255);
        scan.Start();
        const auto start = quorvan::LocateClock::now();
        while (quorvan::LocateClock::now() - start < 3s) {
            std::this_thread::sleep_for(kTick);
            const auto batch = scan.Take();
            if (batch.empty()) continue;
            for (const auto& read : batch)
                meter.Add(read);
            const auto now = quorvan::LocateClock::now();
            for (const auto& read : batch)
                latencyMs.push_back(
                    std::chrono::duration<double, std::milli>(now - read.at).count());
            ++updates;
            reads += batch.size();
        }
        seconds += std::chrono::duration<double>(quorvan::LocateClock::now() - start).count();
        scan.Stop();
    }
    driver.Disconnect(nullptr);
    std::sort(latencyMs.begin(), latencyMs.end());
    if (latencyMs.empty()) return;
    state.counters["latency_median_ms"] = latencyMs[latencyMs.size() / 2];
    state.counters["latency_p99_ms"] = latencyMs[latencyMs.size() * 99 / 100];
    state.counters["meter_updates_per_s"] = updates / seconds;
    state.counters["reads_per_s"] = reads / seconds;
    state.counters["tick_ms"] = std::chrono::duration<double, std::milli>(kTick).count();
}
BENCHMARK(BM_LocateMeter)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
