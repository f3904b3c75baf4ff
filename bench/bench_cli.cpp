// quorvan-cli end to end: the unpaced simulated reader over TCP loopback into the program writing
// JSON lines, against the link library alone on the same stream; the reads through a local
// mosquitto at QoS 1 to a counting subscriber; and the time to send 100,000 reads that waited while
// the broker was away.
#include <benchmark/benchmark.h>
#include <mosquitto.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "broker.h"
#include "cli_process.h"
#include "kestavi/kestavi.h"
#include "readersim/as3992_reader.h"
#include "readersim/tcp_line.h"

namespace {

using namespace quorvan::cli::test;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr size_t kTagsPerReport = 17;  // the largest TCP report
// 11 + 14 * 17 = 249 bytes. The drain benchmark uses it to turn a rate in reads into the byte rate
// the line is paced at.
constexpr double kBytesPerReport = 11 + 14 * kTagsPerReport;
constexpr auto kLibraryTime = 2s;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// `line` is declared after `reader` and so destroyed first, while the reader it was opened on
// still exists. Keep that order.
struct StreamingReader {
    // bytesPerSecond 0: as fast as the socket takes them.
    explicit StreamingReader(double bytesPerSecond) {
        reader.SetTcpReports(true);
        // With no period between reports, the byte rate of the line is what sets the pace.
        reader.SetReportPeriod(0us);
        line = readersim::TcpLine::Listen(reader);
        line->SetByteRate(bytesPerSecond);
    }
    std::string Address() const { return "127.0.0.1:" + std::to_string(line->port()); }
    readersim::As3992Reader reader{readersim::TagPopulation::Demo(kTagsPerReport)};
    std::unique_ptr<readersim::TcpLine> line;
};

// The callback is given no context pointer, so the total has to be global; LibraryReadsPerSecond
// resets it before each run.
std::atomic<int64_t> g_tags{0};
int32_t CountTags(TagReport*, int32_t count) {
    // Only the low 16 bits are added: a count of 0x10011 adds 17.
    g_tags += count & 0xFFFF;
    return 0;
}

// Returns 0 when the connect fails.
double LibraryReadsPerSecond(uint16_t port) {
    TcpEndpoint endpoint{"127.0.0.1", port};
    if (as3992Tcp_connect(&endpoint) != 1) return 0;
    g_tags = 0;
    const auto start = Clock::now();
    // The inventory call holds this thread until it is stopped, so the stop has to come from
    // another one.
    std::thread stopper([] {
        std::this_thread::sleep_for(kLibraryTime);
        as3992Tcp_stop_inventory();
    });
    as3992Tcp_inventory(nullptr, CountTags);
    stopper.join();
    // A fixed 50 ms is taken off: a run of 2.05 s counts as 2 s, where leaving it in would lower
    // the rate by about 2.4%.
    const double seconds = Seconds(Clock::now() - start - 50ms);
    as3992Tcp_disConnect();
    return static_cast<double>(g_tags) / seconds;
}

// Reads and seconds from the program's summary line.
bool Summary(const std::string& err, double* reads, double* seconds) {
    // Other messages may carry the same prefix, so each occurrence is tried until one has the
    // whole form. Without a match both outputs keep their values.
    for (size_t p = err.find("quorvan-cli: "); p != std::string::npos;
         p = err.find("quorvan-cli: ", p + 1)) {
        unsigned long long n = 0;
        unsigned long long tags = 0;
        // "quorvan-cli: 51000 reads, 17 tags in 3.0 s" gives 51000 and 3.0. The tag count is
        // parsed only to get past it.
        if (std::sscanf(err.c_str() + p, "quorvan-cli: %llu reads, %llu tags in %lf s", &n, &tags,
                        seconds) == 3) {
            *reads = static_cast<double>(n);
            return true;
        }
    }
    return false;
}

void BM_CliJsonlVersusLibrary(benchmark::State& state) {
    StreamingReader stream(0);
    double library = 0;
    double cli = 0;
    for (auto _ : state) {
        // The library disconnects before the program connects to the same port, so the two take
        // turns on one reader. Each rate is divided by its own run time, so 2 s against 3 s does
        // not skew the ratio.
        library += LibraryReadsPerSecond(stream.line->port());
        const CliResult r = RunCli({"--tcp", stream.Address(), "--format", "jsonl", "--output",
                                    "/dev/null", "inventory", "--duration", "3"});
        double reads = 0;
        double seconds = 0;
        if (r.exitCode != 0 || !Summary(r.err, &reads, &seconds)) {
            state.SkipWithError(("quorvan-cli failed: " + r.err).c_str());
            // SkipWithError only marks the run as failed; the function has to return by itself.
            return;
        }
        cli += reads / seconds;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["library_reads_per_s"] = library / n;
    state.counters["cli_reads_per_s"] = cli / n;
    // A ratio of sums equals the ratio of the averages, as the iteration count cancels out.
    state.counters["cli_over_library"] = cli / library;
}
BENCHMARK(BM_CliJsonlVersusLibrary)->Iterations(2)->Unit(benchmark::kMillisecond);

// Counts the reads in the batches it receives (QoS 1, a session the broker keeps).
class CountingSubscriber {
  public:
    explicit CountingSubscriber(uint16_t port) {
        mosquitto_lib_init();
        // A fixed client id with clean session off lets the broker queue QoS 1 messages while this
        // client is away. `this` comes back as the `self` of the callbacks.
        client_ = mosquitto_new("quorvan-bench-sub", false, this);
        // Subscribing on connect also renews the subscription after every reconnect, such as when
        // the broker was restarted.
        mosquitto_connect_callback_set(client_, [](mosquitto* m, void*, int rc) {
            if (rc == 0) mosquitto_subscribe(m, nullptr, "bench/+/reads", 1);
        });
        mosquitto_subscribe_callback_set(client_, [](mosquitto*, void* self, int, int, const int*) {
            static_cast<CountingSubscriber*>(self)->subscribed_ = true;
        });
        mosquitto_message_callback_set(
            client_, [](mosquitto*, void* self, const mosquitto_message* m) {
                auto* s = static_cast<CountingSubscriber*>(self);
                const std::string_view payload(static_cast<const char*>(m->payload),
                                               static_cast<size_t>(m->payloadlen));
                int64_t reads = 0;
                // A batch of three reads holds the key three times and counts 3; the step of 6 is
                // the key's length.
                for (size_t p = payload.find("\"epc\":"); p != std::string_view::npos;
                     p = payload.find("\"epc\":", p + 6)) {
                    ++reads;
                }
                s->reads_ += reads;
                s->last_ = Clock::now().time_since_epoch().count();
            });
        // A constant one-second delay without back-off, so a long broker outage does not stretch
        // the wait for this client's return.
        mosquitto_reconnect_delay_set(client_, 1, 1, false);
        mosquitto_connect_async(client_, "127.0.0.1", port, 10);
        mosquitto_loop_start(client_);
        // Waits for the subscription to be acknowledged, so that the first batches are not missed;
        // after 10 s it goes on regardless.
        const auto deadline = Clock::now() + 10s;
        while (!subscribed_ && Clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
    }
    ~CountingSubscriber() {
        // Disconnecting lets the network thread end, and it must be gone before the client it uses
        // is destroyed.
        mosquitto_disconnect(client_);
        mosquitto_loop_stop(client_, true);
        mosquitto_destroy(client_);
    }
    int64_t Reads() const { return reads_; }
    Clock::time_point Last() const { return Clock::time_point(Clock::duration(last_.load())); }
    // Waits until `reads` arrived or nothing came for `quiet`.
    void Settle(int64_t reads, Clock::duration quiet) {
        while (reads_ < reads && Clock::now() - Last() < quiet)
            std::this_thread::sleep_for(10ms);
    }

  private:
    mosquitto* client_ = nullptr;
    std::atomic<bool> subscribed_{false};
    std::atomic<int64_t> reads_{0};
    std::atomic<Clock::rep> last_{0};
};

// The reader unpaced: a paced one would only measure its own pace.
void BM_CliMqttEndToEnd(benchmark::State& state) {
    StreamingReader stream(0);
    TempDir dir;
    Broker broker(dir.path(), {});
    if (!broker.Start()) {
        state.SkipWithError("mosquitto did not start");
        return;
    }
    CountingSubscriber subscriber(broker.port());
    const std::string url = "mqtt://127.0.0.1:" + std::to_string(broker.port()) + "/bench";
    double endToEnd = 0;
    double lost = 0;
    for (auto _ : state) {
        // The subscriber's total runs on across iterations, so each one takes the difference.
        const int64_t before = subscriber.Reads();
        const auto start = Clock::now();
        const CliResult r = RunCli({"--tcp", stream.Address(), "--mqtt", url, "--qos", "1",
                                    "--name", "r1", "inventory", "--duration", "3"});
        double reads = 0;
        double seconds = 0;
        if (r.exitCode != 0 || !Summary(r.err, &reads, &seconds)) {
            state.SkipWithError(("quorvan-cli failed: " + r.err).c_str());
            return;
        }
        subscriber.Settle(before + static_cast<int64_t>(reads), 2s);
        const double received = static_cast<double>(subscriber.Reads() - before);
        // The time runs from the program's launch to the last batch, so start-up and connecting
        // count but the settling wait does not.
        endToEnd += received / Seconds(subscriber.Last() - start);
        // QoS 1 may deliver a batch twice, which can push this below zero.
        lost += reads - received;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["end_to_end_reads_per_s"] = endToEnd / n;
    state.counters["reads_lost"] = lost / n;
}
BENCHMARK(BM_CliMqttEndToEnd)->Iterations(1)->Unit(benchmark::kMillisecond);

// The broker goes away while the reader sends (paced at a nominal 25,000 reads a second); after
// about 95,000 reads the reader falls silent and the broker comes back: the time until every
// waiting read arrived.
void BM_CliMqttDrainAfterBrokerReturns(benchmark::State& state) {
    constexpr double kReadsPerSecond = 25000;
    constexpr size_t kReadsAway = 95000;  // just under the 100,000 the program keeps
    // 25,000 / 17 * 249 is about 366,000 bytes a second.
    StreamingReader stream(kReadsPerSecond / kTagsPerReport * kBytesPerReport);
    TempDir dir;
    Broker broker(dir.path(), {});
    if (!broker.Start()) {
        state.SkipWithError("mosquitto did not start");
        return;
    }
    CountingSubscriber subscriber(broker.port());
    const std::string url = "mqtt://127.0.0.1:" + std::to_string(broker.port()) + "/bench";
    for (auto _ : state) {
        CliProcess cli({"--tcp", stream.Address(), "--mqtt", url, "--name", "r1", "inventory"});
        // The first read to arrive shows that the whole path works before the broker is taken
        // away.
        const auto first = Clock::now() + 10s;
        while (subscriber.Reads() == 0 && Clock::now() < first)
            std::this_thread::sleep_for(10ms);
        broker.Stop();
        // Counted at the reader: its pace on the wire is only nominal.
        const size_t reportsAtStop = stream.reader.ReportsSent();
        const auto away = Clock::now() + 30s;
        // Ends at 5,589 reports, which is 95,013 reads, after roughly 3.8 s at the nominal pace;
        // the 30 s only bound a stalled run.
        while ((stream.reader.ReportsSent() - reportsAtStop) * kTagsPerReport < kReadsAway &&
               Clock::now() < away) {
            std::this_thread::sleep_for(10ms);
        }
        // Silenced before the broker returns, so that fresh reads do not mix with the waiting
        // ones.
        stream.line->HalfOpen();
        const int64_t before = subscriber.Reads();
        broker.Start();
        const auto back = Clock::now();
        // Settle measures quiet from the last batch, by now seconds old, and would return at once;
        // so the first new batch is awaited here.
        while (subscriber.Reads() == before && Clock::now() - back < 10s) {
            std::this_thread::sleep_for(1ms);
        }
        // The count can't be reached, so one second of quiet ends the wait. That second stays out
        // of drain_s, which stops at the last batch.
        subscriber.Settle(INT64_MAX, 1s);
        state.counters["buffered_reads_sent"] = static_cast<double>(subscriber.Reads() - before);
        state.counters["drain_s"] = Seconds(subscriber.Last() - back);
        // Started without --duration, the program is ended by this signal.
        cli.Signal(SIGINT);
        const CliResult r = cli.Finish(30s);
        // A yes or no, not a number of reads: 1 if the program's messages mention "dropped".
        state.counters["dropped_reads"] = r.err.find("dropped") == std::string::npos ? 0 : 1;
    }
}
// The counters are assigned, not summed, so with more iterations only the last would show.
BENCHMARK(BM_CliMqttDrainAfterBrokerReturns)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
