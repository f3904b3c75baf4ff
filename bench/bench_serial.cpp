// Serial AS3992 inventory: report parsing on its own, and continuous inventory end to end over a
// pseudo-terminal against the raw byte rate of the same pseudo-terminal.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "as3992_codec.h"
#include "kestavi/kestavi.h"
#include "readersim/as3992_reader.h"
#include "readersim/pacer.h"
#include "readersim/pty_line.h"

using namespace kestavi::as3992;
using namespace std::chrono_literals;

namespace {

// A report of `tags` entries of `epcWords` words each, checksum included.
std::array<uint8_t, 512> MakeReport(int tags, int epcWords) {
    std::array<uint8_t, 512> frame{};
    const size_t entry = 2 + 2 * static_cast<size_t>(epcWords);
    const size_t length = 11 + entry * static_cast<size_t>(tags);
    frame[0] = 0x02;
    frame[2] = static_cast<uint8_t>(length);
    frame[3] = 0x06;
    frame[9] = static_cast<uint8_t>(entry * static_cast<size_t>(tags));
    for (int t = 0; t < tags; ++t) {
        uint8_t* e = &frame[10 + entry * static_cast<size_t>(t)];
        e[0] = static_cast<uint8_t>(epcWords << 3);
        e[entry - 1] = static_cast<uint8_t>(t);
    }
    frame[length - 1] = FrameChecksum(frame.data(), 0, length);
    return frame;
}

void BM_ParseSerialReport(benchmark::State& state) {
    const int tags = static_cast<int>(state.range(0));
    const auto frame = MakeReport(tags, tags == 1 ? 6 : 1);
    std::array<TagReport, kMaxTagsPerReport> out{};
    bool crc = false;
    for (auto _ : state) {
        int n = ParseSerialReport(frame.data(), frame[2], out.data(), &crc);
        benchmark::DoNotOptimize(n);
    }
    state.counters["reports/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["tags/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * tags,
                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ParseSerialReport)->Arg(1)->Arg(50);

std::atomic<long> g_tags{0};
std::atomic<std::chrono::steady_clock::rep> g_lastDelivery{0};
int32_t CountTags(TagReport*, int32_t count) {
    g_tags += count & 0xFFFF;
    g_lastDelivery = std::chrono::steady_clock::now().time_since_epoch().count();
    return 0;
}

constexpr auto kRun = 1s;
constexpr size_t kTags = 17;  // as many 12-byte EPCs as fit one report
constexpr double kReportBytes = 11 + 14 * kTags;
constexpr uint32_t kUnpacedBaud = 921600;  // what the library is told when the line is not paced

// Bytes per second that a plain read loop takes off the pseudo-terminal while the reader streams,
// paced at `baud` (0: as fast as the pseudo-terminal goes).
double RawBytesPerSecond(uint32_t baud) {
    readersim::As3992Reader reader(readersim::TagPopulation::Demo(kTags));
    reader.SetReportPeriod(0us);
    readersim::PtyLine line(reader);
    line.SetByteRate(readersim::BytesPerSecondAt(baud));
    int fd = ::open(line.path().c_str(), O_RDWR | O_NOCTTY);
    termios tio{};
    ::tcgetattr(fd, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(fd, TCSANOW, &tio);
    const uint8_t start[] = {0x03, 0xAA, 0x07, 0x05, 0x01, 0x01, 0xAB};
    const uint8_t stop[] = {0x03, 0xAA, 0x07, 0x05, 0x01, 0x00, 0xAA};
    [[maybe_unused]] ssize_t w = ::write(fd, start, sizeof start);
    std::array<uint8_t, 4096> buffer;
    double bytes = 0;
    auto begin = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - begin < kRun) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) break;
        ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n > 0) bytes += static_cast<double>(n);
    }
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    w = ::write(fd, stop, sizeof stop);
    while (::poll(std::array{pollfd{fd, POLLIN, 0}}.data(), 1, 100) > 0 &&
           ::read(fd, buffer.data(), buffer.size()) > 0) {
    }
    ::close(fd);
    return bytes / seconds;
}

// Tags per second delivered by as3992_inventory while the reader streams as fast as the line lets
// it, paced at `baud` (0: unpaced).
double LibraryTagsPerSecond(uint32_t baud) {
    readersim::As3992Reader reader(readersim::TagPopulation::Demo(kTags));
    reader.SetReportPeriod(0us);
    readersim::PtyLine line(reader);
    line.SetByteRate(readersim::BytesPerSecondAt(baud));
    setenv("KESTAVI_COM9", line.path().c_str(), 1);
    ReaderInfo info{};
    info.portNumber = 9;
    info.baudRate = baud == 0 ? kUnpacedBaud : baud;
    if (!as3992_connect(&info)) return 0;
    g_tags = 0;
    auto begin = std::chrono::steady_clock::now();
    std::thread stopper([] {
        std::this_thread::sleep_for(kRun);
        as3992_stop_inventory();
    });
    TagReport scratch{};
    long before = g_tags;
    as3992_inventory(&scratch, CountTags);
    stopper.join();
    // Up to the last delivery: the silence that closes every inventory is a fixed cost of the
    // protocol (90 ms), not a rate, and at 115,200 baud it would weigh as much as 8 reports.
    const std::chrono::steady_clock::time_point last{
        std::chrono::steady_clock::duration(g_lastDelivery.load())};
    double seconds = std::chrono::duration<double>(last - begin).count();
    as3992_disConnect();
    return static_cast<double>(g_tags - before) / seconds;
}

// Argument: the baud rate the simulated line is paced at; 0 leaves it unpaced.
void BM_ContinuousInventoryOverPty(benchmark::State& state) {
    const auto baud = static_cast<uint32_t>(state.range(0));
    double raw = 0, tags = 0;
    for (auto _ : state) {
        raw = RawBytesPerSecond(baud);
        tags = LibraryTagsPerSecond(baud);
    }
    const double libraryBytes = tags / kTags * kReportBytes;
    state.counters["raw_MB/s"] = raw / 1e6;
    state.counters["library_MB/s"] = libraryBytes / 1e6;
    state.counters["tags/s"] = tags;
    state.counters["library/raw"] = raw > 0 ? libraryBytes / raw : 0;
}
BENCHMARK(BM_ContinuousInventoryOverPty)
    ->Arg(0)
    ->Arg(115200)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
