// The TCP inventory against the simulated reader over loopback: tags per second through the
// library versus the same reader's stream read by a plain loop, and the CPU time the library spends
// while inventories wait on a silent reader.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <memory>
#include <thread>
#include <vector>

#include "kestavi/kestavi.h"
#include "readersim/as3992_reader.h"
#include "readersim/pacer.h"
#include "readersim/tcp_line.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kStreamTime = 500ms;
constexpr auto kSilentTime = 2s;
// One report of 17 fixed 14-byte entries, 11 bytes of frame around them: the largest that fits.
constexpr size_t kTagsPerReport = 17;
constexpr double kBytesPerReport = 11 + 14 * kTagsPerReport;
constexpr uint8_t kContinuous[] = {0x03, 0xAA, 0x07, 0x05, 0x01, 0x01, 0xAB};
constexpr uint8_t kStop[] = {0x03, 0xAA, 0x07, 0x05, 0x01, 0x00, 0xAA};

std::atomic<int64_t> g_tags{0};

int32_t CountTags(TagReport*, int32_t count) {
    g_tags += count & 0xFFFF;
    return 0;
}

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

double CpuSeconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// A reader streaming full reports back to back, as fast as the line takes them; paced at `baud`
// (0: unpaced) as a reader whose radio sits behind a serial line.
struct StreamingReader {
    explicit StreamingReader(uint32_t baud) {
        reader.SetTcpReports(true);
        reader.SetReportPeriod(0us);
        line = readersim::TcpLine::Listen(reader);
        line->SetByteRate(readersim::BytesPerSecondAt(baud));
    }
    readersim::As3992Reader reader{readersim::TagPopulation::Demo(kTagsPerReport)};
    std::unique_ptr<readersim::TcpLine> line;
};

// Bytes per second of the stream read by a plain loop on a socket of its own.
double RawBytesPerSecond(uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return 0;
    }
    std::vector<uint8_t> buffer(1 << 16);
    send(fd, kContinuous, sizeof kContinuous, MSG_NOSIGNAL);
    int64_t bytes = 0;
    const auto start = Clock::now();
    while (Clock::now() - start < kStreamTime) {
        ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
        if (n <= 0) break;
        bytes += n;
    }
    const double seconds = Seconds(Clock::now() - start);
    send(fd, kStop, sizeof kStop, MSG_NOSIGNAL);
    pollfd p{fd, POLLIN, 0};
    while (poll(&p, 1, 100) > 0 && recv(fd, buffer.data(), buffer.size(), 0) > 0) {
    }
    close(fd);
    return static_cast<double>(bytes) / seconds;
}

// Tags per second through a continuous inventory of the library, stopped from another thread.
double LibraryTagsPerSecond() {
    g_tags = 0;
    const auto start = Clock::now();
    std::thread stopper([] {
        std::this_thread::sleep_for(kStreamTime);
        as3992Tcp_stop_inventory();
    });
    as3992Tcp_inventory(nullptr, CountTags);
    stopper.join();
    // The inventory ends 50 ms after the last report.
    const double seconds = Seconds(Clock::now() - start - 50ms);
    return static_cast<double>(g_tags) / seconds;
}

// Argument: the baud rate the reader's stream is paced at; 0 leaves it unpaced.
void BM_TcpInventoryVersusRawLoopback(benchmark::State& state) {
    StreamingReader stream(static_cast<uint32_t>(state.range(0)));
    double raw = 0;
    double library = 0;
    for (auto _ : state) {
        raw += RawBytesPerSecond(stream.line->port()) / kBytesPerReport * kTagsPerReport;
        TcpEndpoint endpoint{"127.0.0.1", stream.line->port()};
        if (as3992Tcp_connect(&endpoint) != 1) {
            state.SkipWithError("connect failed");
            return;
        }
        library += LibraryTagsPerSecond();
        as3992Tcp_disConnect();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["raw_tags_per_s"] = raw / n;
    state.counters["library_tags_per_s"] = library / n;
    state.counters["library_over_raw"] = library / raw;
}
BENCHMARK(BM_TcpInventoryVersusRawLoopback)
    ->Arg(0)
    ->Arg(115200)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// Continuous inventories called back to back, as the program's worker does, against a reader that
// never answers: each one waits 50 ms for a report header. The calling thread's CPU time is the
// library's; the process figure adds the simulated reader and the heartbeat thread.
void BM_SilentReaderCpu(benchmark::State& state) {
    readersim::As3992Reader reader;
    readersim::As3992Faults silent;
    silent.silent = true;
    reader.SetFaults(silent);
    reader.SetReportPeriod(1s);  // the silent reader's own stream loop stays out of the figure
    auto line = readersim::TcpLine::Listen(reader);
    TcpEndpoint endpoint{"127.0.0.1", line->port()};
    if (as3992Tcp_connect(&endpoint) != 1) {
        state.SkipWithError("connect failed");
        return;
    }
    double thread = 0;
    double process = 0;
    double wall = 0;
    for (auto _ : state) {
        const double threadStart = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        const double processStart = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        const auto start = Clock::now();
        while (Clock::now() - start < kSilentTime)
            as3992Tcp_inventory(nullptr, CountTags);
        thread += CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - threadStart;
        process += CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processStart;
        wall += Seconds(Clock::now() - start);
    }
    as3992Tcp_disConnect();
    const double n = static_cast<double>(state.iterations());
    state.counters["library_cpu_ms_per_2s"] = thread / n * 1000;
    state.counters["process_cpu_ms_per_2s"] = process / n * 1000;
    state.counters["library_cpu_percent"] = thread / wall * 100;
}
BENCHMARK(BM_SilentReaderCpu)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
