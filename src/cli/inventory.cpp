#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <unordered_map>

#include "cli/app.h"
#include "cli/mqtt.h"
#include "cli/readerlink.h"
#include "inventory/worker.h"
#include "taglist/export.h"
#include "taglist/taglist.h"

namespace quorvan::cli {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kStatusInterval = 250ms;
constexpr auto kReconnectPause = 1s;
constexpr auto kMqttDrainTimeout = 5s;
constexpr size_t kPcBytes = 2;
// The EPC length in words: the top five bits of the PC.
constexpr int kPcLengthShift = 3;
constexpr int kPcLengthMask = 0x1F;

std::string HexOf(const uint8_t* bytes, size_t count) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text(count * 2, '0');
    for (size_t i = 0; i < count; ++i) {
        text[2 * i] = kDigits[bytes[i] >> 4];
        text[2 * i + 1] = kDigits[bytes[i] & 0x0F];
    }
    return text;
}

// The EPC's bytes as the PC announces them: a TCP report pads the EPC with zeros to 12 bytes and
// an Indy report carries the tag's CRC behind it.
size_t EpcBytes(const uint8_t* pcAndEpc, size_t length) {
    const size_t announced =
        static_cast<size_t>((pcAndEpc[0] >> kPcLengthShift) & kPcLengthMask) * 2;
    return std::min(announced, length - kPcBytes);
}

// Turns the reports of the scan thread into records: counts each tag, writes the local output
// and hands the reads to the publisher.
class ScanSink : public ReportSink {
  public:
    ScanSink(const Options& options, std::string reader, int32_t chip, RecordWriter* writer,
             MqttPublisher* mqtt, StopControl& stop)
        : options_(options),
          reader_(std::move(reader)),
          chip_(chip),
          writer_(writer),
          mqtt_(mqtt),
          stop_(stop) {}

    void OnReports(const TagReport* reports, uint16_t count) override {
        const int64_t now = WallClockMs();
        const std::string ts = IsoLocalTime(now);
        for (uint16_t i = 0; i < count; ++i) {
            if (limitReached_) break;
            const TagReading reading = ReadingOf(reports[i], now);
            const size_t length = std::min<size_t>(reading.length, reading.data.size());
            if (length < kPcBytes) continue;
            const std::string key(reinterpret_cast<const char*>(reading.data.data()), length);
            uint32_t& seen = counts_[key];
            ++seen;
            reads_.fetch_add(1, std::memory_order_relaxed);
            tags_.store(counts_.size(), std::memory_order_relaxed);
            if (options_.unique && seen > 1) continue;

            const TagBars bars = BarsFor(reading, chip_);
            Record record;
            record["ts"] = ts;
            record["reader"] = reader_;
            record["epc"] =
                HexOf(reading.data.data() + kPcBytes, EpcBytes(reading.data.data(), length));
            record["pc"] = HexOf(reading.data.data(), kPcBytes);
            record["rssi"] = bars.rssi ? Record(*bars.rssi) : Record();
            record["count"] = seen;
            if (writer_ != nullptr && !writer_->Write(record)) {
                stop_.Request(StopReason::kOutputClosed);
                limitReached_ = true;
            }
            if (mqtt_ != nullptr) {
                record.erase("reader");
                mqtt_->Add(record.dump());
            }
            ++emitted_;
            if (options_.count && emitted_ >= *options_.count) {
                limitReached_ = true;
                stop_.Request(StopReason::kCount);
            }
        }
        if (writer_ != nullptr && !writer_->Flush()) stop_.Request(StopReason::kOutputClosed);
    }

    uint64_t Reads() const { return reads_.load(std::memory_order_relaxed); }
    size_t Tags() const { return tags_.load(std::memory_order_relaxed); }

  private:
    const Options& options_;
    const std::string reader_;
    const int32_t chip_;
    RecordWriter* writer_;
    MqttPublisher* mqtt_;
    StopControl& stop_;
    // Only the scan thread touches these.
    std::unordered_map<std::string, uint32_t> counts_;
    uint64_t emitted_ = 0;
    bool limitReached_ = false;
    // Read by the status line.
    std::atomic<uint64_t> reads_{0};
    std::atomic<size_t> tags_{0};
};

// The live figures on standard error, rewritten in place.
class StatusLine {
  public:
    explicit StatusLine(bool enabled) : enabled_(enabled) {}
    void Show(size_t tags, uint64_t reads) {
        if (!enabled_) return;
        const auto now = Clock::now();
        const double seconds = std::chrono::duration<double>(now - lastTime_).count();
        if (seconds < 0.2) return;
        const double rate = lastTime_ == Clock::time_point{} ? 0 : (reads - lastReads_) / seconds;
        lastTime_ = now;
        lastReads_ = reads;
        std::fprintf(stderr, "\r\033[K%zu tags  %llu reads  %.0f reads/s", tags,
                     static_cast<unsigned long long>(reads), rate);
        std::fflush(stderr);
        shown_ = true;
    }
    void Clear() {
        if (!shown_) return;
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        shown_ = false;
    }

  private:
    const bool enabled_;
    bool shown_ = false;
    Clock::time_point lastTime_{};
    uint64_t lastReads_ = 0;
};

// Runs the scan thread until a stop reason comes; the stop frame goes to the reader before the
// thread is joined, so the reader stops sending whatever ended the scan.
StopReason Scan(ReaderLink& link, ScanSink& sink, const Options& options, const RunContext& context,
                MqttPublisher* mqtt, StatusLine& status, Clock::time_point deadline) {
    StopControl& stop = *context.stop;
    std::thread scanner([&] {
        ScopedReportSink scoped(sink);
        while (!stop.Flag().load()) {
            link.InventoryPass();
            if (!stop.Flag().load() && link.LinkLost()) stop.Request(StopReason::kLinkLost);
        }
    });
    while (true) {
        const StopReason reason = stop.WaitFor(kStatusInterval);
        if (reason != StopReason::kNone) break;
        if (options.durationSeconds && Clock::now() >= deadline) {
            stop.Request(StopReason::kDuration);
            break;
        }
        if (mqtt != nullptr && mqtt->Refused()) {
            stop.Request(StopReason::kBroker);
            break;
        }
        status.Show(sink.Tags(), sink.Reads());
    }
    link.StopInventory();
    scanner.join();
    return stop.Reason();
}

}  // namespace

int RunInventory(const Options& options, const RunContext& context) {
    StopControl& stop = *context.stop;
    ReaderLink link(options.link);

    std::unique_ptr<MqttPublisher> mqtt;
    if (options.mqtt.enabled) {
        MqttSettings settings;
        settings.host = options.mqtt.host;
        settings.port = options.mqtt.port;
        settings.tls = options.mqtt.tls;
        settings.caFile = options.mqtt.caFile;
        settings.prefix = options.mqtt.prefix;
        settings.reader = link.Name();
        settings.user = options.mqtt.user;
        settings.qos = options.mqtt.qos;
        settings.note = [](const std::string& text) { Complain(text); };
        std::string error;
        if (!ReadMqttPassword(options.mqtt, &settings.password, &error)) {
            Complain(error);
            return kExitBroker;
        }
        mqtt = std::make_unique<MqttPublisher>(settings);
        if (!mqtt->Start(&error)) {
            Complain(error);
            return kExitBroker;
        }
    }

    std::string reason;
    if (!link.Connect(&reason, stop.Flag())) {
        Complain("cannot reach the reader " + link.Name() + ": " + reason);
        if (mqtt) mqtt->Stop(kMqttDrainTimeout);
        return kExitUnreachable;
    }

    if (mqtt) mqtt->SetReaderOnline(true);

    std::unique_ptr<RecordWriter> writer;
    if (!options.mqtt.enabled || options.mqtt.alsoLocal) {
        std::string error;
        writer = OpenWriter(options, context, &error);
        if (!writer) {
            Complain(error);
            return kExitFailed;
        }
    }

    ScanSink sink(options, link.Name(), link.ChipType(), writer.get(), mqtt.get(), stop);
    StatusLine status(context.statusLine && !options.quiet);
    const auto start = Clock::now();
    const auto deadline =
        start + std::chrono::duration_cast<Clock::duration>(
                    std::chrono::duration<double>(options.durationSeconds.value_or(0)));
    StopReason ended;
    while (true) {
        ended = Scan(link, sink, options, context, mqtt.get(), status, deadline);
        if (ended != StopReason::kLinkLost || !options.link.reconnect) break;
        if (mqtt) mqtt->SetReaderOnline(false);
        status.Clear();
        Complain("the link to the reader " + link.Name() + " was lost; reconnecting");
        bool back = false;
        stop.Reset();
        while (!back && stop.WaitFor(kReconnectPause) == StopReason::kNone) {
            if (options.durationSeconds && Clock::now() >= deadline) break;
            link.Disconnect();
            back = link.Connect(&reason, stop.Flag());
        }
        if (!back) {
            ended = stop.Reason() == StopReason::kNone ? StopReason::kDuration : stop.Reason();
            break;
        }
        Complain("the reader " + link.Name() + " is back");
        if (mqtt) mqtt->SetReaderOnline(true);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    link.Disconnect();
    status.Clear();

    int exitCode = kExitOk;
    std::string error;
    if (writer && !writer->Finish(&error) && ended != StopReason::kOutputClosed) {
        Complain(error);
        exitCode = kExitFailed;
    }
    std::string mqttSummary;
    if (mqtt) {
        if (ended == StopReason::kLinkLost) mqtt->SetReaderOnline(false);
        const size_t undelivered = mqtt->Stop(kMqttDrainTimeout);
        mqttSummary = ", " + std::to_string(mqtt->PublishedReads()) + " published";
        if (mqtt->DroppedReads() + undelivered > 0) {
            mqttSummary +=
                ", " + std::to_string(mqtt->DroppedReads() + undelivered) + " not delivered";
        }
    }
    if (!options.quiet) {
        std::fprintf(stderr, "quorvan-cli: %llu reads, %zu tags in %.1f s (%.0f reads/s)%s\n",
                     static_cast<unsigned long long>(sink.Reads()), sink.Tags(), seconds,
                     seconds > 0 ? sink.Reads() / seconds : 0.0, mqttSummary.c_str());
    }
    if (ended == StopReason::kLinkLost) {
        Complain("the link to the reader " + link.Name() + " was lost");
        return kExitLinkLost;
    }
    if (ended == StopReason::kBroker) {
        Complain("the broker refused the connection: " + mqtt->Refused().value_or("?"));
        return kExitBroker;
    }
    return exitCode;
}

}  // namespace quorvan::cli
