/*
 * Runs a scan from connecting to the reader to the exit code. A scan thread drives the inventory
 * passes, and its reports reach a sink that counts tags, writes local records and hands reads to
 * the MQTT publisher. Meanwhile the calling thread wakes at short intervals to check the duration
 * and the broker and to redraw the status line. The two meet in the StopControl, where the first
 * reason given ends the scan, in the sink's atomic counters and in the status line's mutex. After
 * a lost link the scan may start again with the same sink, so counts and limits span the whole
 * run. At the end the reader is disconnected first, then the output is finished and the publisher
 * drained, and only then is the exit code chosen.
 */
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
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

// Also the longest time a refusal by the broker goes unnoticed, since Scan looks for one only
// between waits.
constexpr auto kStatusInterval = 250ms;
constexpr auto kReconnectPause = 1s;
constexpr auto kMqttDrainTimeout = 5s;
// A reading's data starts with the two PC bytes; the EPC follows.
constexpr size_t kPcBytes = 2;
// The EPC length in words: the top five bits of the PC.
constexpr int kPcLengthShift = 3;
// For a first PC byte of 0x30, 0x30 >> 3 = 6 words, which is 12 bytes of EPC.
constexpr int kPcLengthMask = 0x1F;

// Two upper-case digits per byte, high half first: 0x3A becomes "3A". A count of 0 gives an empty
// string.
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
    // The length must be at least kPcBytes, or the subtraction below would wrap around; OnReports
    // skips shorter readings before it calls this.
    const size_t announced =
        static_cast<size_t>((pcAndEpc[0] >> kPcLengthShift) & kPcLengthMask) * 2;
    // The smaller value wins, so a PC that announces more than arrived cannot lead past the data.
    // With a first PC byte of 0x30 and 16 bytes in all, the result is min(12, 14) = 12 and the two
    // bytes behind the EPC are left out.
    return std::min(announced, length - kPcBytes);
}

// The live figures on standard error, rewritten in place. When standard output is the same
// terminal, the rows go between clearing the line and drawing it again, so that neither runs
// into the other.
class StatusLine {
  public:
    // Sharing counts only while the line is enabled, so AroundOutput needs just the one flag to
    // know whether there is a line to move out of the way.
    StatusLine(bool enabled, bool sharesTerminal)
        : enabled_(enabled), sharesTerminal_(enabled && sharesTerminal) {}

    // Called from the waiting thread while the scan thread may be inside AroundOutput; the mutex
    // keeps their terminal output apart.
    void Show(size_t tags, uint64_t reads) {
        if (!enabled_) return;
        std::lock_guard lock(mutex_);
        const auto now = Clock::now();
        const double seconds = std::chrono::duration<double>(now - lastTime_).count();
        // Drops calls that come too soon after the last drawn figures, for which a rate would jump
        // about.
        if (seconds < 0.2) return;
        // The rate covers only the time since the last drawn figures: 50 new reads in 0.25 s show
        // as 200 reads/s. The first call has nothing to compare with and shows 0.
        const double rate = lastTime_ == Clock::time_point{} ? 0 : (reads - lastReads_) / seconds;
        lastTime_ = now;
        lastReads_ = reads;
        char text[128];
        std::snprintf(text, sizeof text, "%zu tags  %llu reads  %.0f reads/s", tags,
                      static_cast<unsigned long long>(reads), rate);
        text_ = text;
        Draw();
    }

    // Runs `write` (which writes to standard output) with the status line out of its way.
    template <typename Write>
    bool AroundOutput(Write&& write) {
        // With no shared terminal there is nothing to erase, so the write runs without taking the
        // lock.
        if (!sharesTerminal_) return write();
        std::lock_guard lock(mutex_);
        // Remembered because Erase resets shown_; a line that was not on screen before the write
        // must not appear after it.
        const bool shown = shown_;
        if (shown) Erase();
        const bool ok = write();
        if (shown) Draw();
        return ok;
    }

    void Clear() {
        if (!enabled_) return;
        std::lock_guard lock(mutex_);
        if (shown_) Erase();
    }

  private:
    // Draw and Erase expect the caller to hold mutex_. The carriage return goes to the start of
    // the line and the escape sequence clears it to its end; no newline follows, so the next call
    // overwrites the same line.
    void Draw() {
        std::fprintf(stderr, "\r\033[K%s", text_.c_str());
        std::fflush(stderr);
        shown_ = true;
    }
    void Erase() {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        shown_ = false;
    }

    const bool enabled_;
    const bool sharesTerminal_;
    std::mutex mutex_;
    bool shown_ = false;
    std::string text_;
    Clock::time_point lastTime_{};
    uint64_t lastReads_ = 0;
};

// Turns the reports of the scan thread into records: counts each tag, writes the local output
// and hands the reads to the publisher.
class ScanSink : public ReportSink {
  public:
    // The writer and the publisher may each be null, and that output is then skipped. The options,
    // status line and stop control are kept by reference and must outlive the sink.
    ScanSink(const Options& options, std::string reader, int32_t chip, RecordWriter* writer,
             MqttPublisher* mqtt, StatusLine& status, StopControl& stop)
        : options_(options),
          reader_(std::move(reader)),
          chip_(chip),
          writer_(writer),
          mqtt_(mqtt),
          status_(status),
          stop_(stop) {}

    void OnReports(const TagReport* reports, uint16_t count) override {
        // One time is taken for the whole batch, so all records of a call carry the same
        // timestamp.
        const int64_t now = WallClockMs();
        const std::string ts = IsoLocalTime(now);
        for (uint16_t i = 0; i < count; ++i) {
            // Once the limit is reached or the output has failed, later reports are neither
            // counted nor written, even if the scan thread delivers more before it notices the
            // stop.
            if (limitReached_) break;
            const TagReading reading = ReadingOf(reports[i], now);
            // The reported length is capped at the size of the buffer, as it sets how many bytes
            // are read below.
            const size_t length = std::min<size_t>(reading.length, reading.data.size());
            if (length < kPcBytes) continue;
            // The key is the PC with everything behind it, so the same EPC under another PC counts
            // as another tag. The length is passed explicitly because the bytes may contain zeros.
            const std::string key(reinterpret_cast<const char*>(reading.data.data()), length);
            uint32_t& seen = counts_[key];
            ++seen;
            reads_.fetch_add(1, std::memory_order_relaxed);
            tags_.store(counts_.size(), std::memory_order_relaxed);
            // Repeats still raise the tag's count and the read total; only their record is left
            // out. The count limit looks at records, so with unique set a limit of 5 means five
            // different tags.
            if (options_.unique && seen > 1) continue;

            const TagBars bars = BarsFor(reading, chip_);
            Record record;
            record["ts"] = ts;
            record["reader"] = reader_;
            record["epc"] =
                HexOf(reading.data.data() + kPcBytes, EpcBytes(reading.data.data(), length));
            record["pc"] = HexOf(reading.data.data(), kPcBytes);
            record["rssi"] = bars.rssi ? Record(*bars.rssi) : Record();
            // The R2000 reports the received signal in tenths of a dBm beside its own scale.
            if (chip_ == kChipR2000) {
                // A raw value of 0 is taken as no reading and leaves the field without a number.
                // Dividing by a double keeps the tenth: -653 becomes -65.3.
                record["rssi_dbm"] =
                    reading.rssi != 0 ? Record(reading.rssi / kTenthsPerDbm) : Record();
            }
            // The running number of this tag's reads, so its third read carries 3.
            record["count"] = seen;
            if (writer_ != nullptr) writer_->Write(record);
            if (mqtt_ != nullptr) {
                // The publisher got the reader's name in its settings, so it is dropped here. This
                // must come after the local write, which uses the same record and keeps the name.
                record.erase("reader");
                mqtt_->Add(record.dump());
            }
            ++emitted_;
            if (options_.count && emitted_ >= *options_.count) {
                limitReached_ = true;
                stop_.Request(StopReason::kCount);
            }
        }
        // Only when there are rows: the status line is not redrawn for reports that wrote none.
        if (writer_ != nullptr && writer_->Pending() &&
            !status_.AroundOutput([&] { return writer_->Flush(); })) {
            limitReached_ = true;
            stop_.Request(writer_->Closed() ? StopReason::kOutputClosed
                                            : StopReason::kOutputFailed);
        }
    }

    // Relaxed order is enough because the counters are plain figures and no other data is
    // published through them. The final summary reads them after the scan thread was joined.
    uint64_t Reads() const { return reads_.load(std::memory_order_relaxed); }
    size_t Tags() const { return tags_.load(std::memory_order_relaxed); }

  private:
    static constexpr double kTenthsPerDbm = 10.0;

    const Options& options_;
    const std::string reader_;
    const int32_t chip_;
    RecordWriter* writer_;
    MqttPublisher* mqtt_;
    StatusLine& status_;
    StopControl& stop_;
    // Only the scan thread touches these.
    std::unordered_map<std::string, uint32_t> counts_;
    // Counts records, not reads, and is not reset after a reconnect, so the count limit holds for
    // the whole run.
    uint64_t emitted_ = 0;
    bool limitReached_ = false;
    // Read by the status line.
    std::atomic<uint64_t> reads_{0};
    std::atomic<size_t> tags_{0};
};

// How long to wait for the next look at the status: the status interval, or less when the
// duration ends sooner.
std::chrono::milliseconds NextWait(const Options& options, Clock::time_point deadline) {
    // Without a duration the deadline equals the start time and means nothing, so it must not be
    // looked at.
    if (!options.durationSeconds) return kStatusInterval;
    // Rounded up so that the last fraction of a millisecond becomes a wait of 1 ms, not a run of
    // waits of 0. With 100 ms left the wait is 100 ms, with 3 s left it is 250 ms, and after the
    // deadline it is 0.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return std::clamp(left, std::chrono::milliseconds(0),
                      std::chrono::duration_cast<std::chrono::milliseconds>(kStatusInterval));
}

// Runs the scan thread until a stop reason comes; the stop frame goes to the reader before the
// thread is joined, so the reader stops sending whatever ended the scan.
StopReason Scan(ReaderLink& link, ScanSink& sink, const Options& options, const RunContext& context,
                MqttPublisher* mqtt, StatusLine& status, Clock::time_point deadline) {
    StopControl& stop = *context.stop;
    // The sink is registered inside the thread and stays so until the loop ends. A lost link is
    // reported only if no stop was asked for during the pass.
    std::thread scanner([&] {
        ScopedReportSink scoped(sink);
        while (!stop.Flag().load()) {
            link.InventoryPass();
            if (!stop.Flag().load() && link.LinkLost()) stop.Request(StopReason::kLinkLost);
        }
    });
    while (true) {
        const StopReason reason = stop.WaitFor(NextWait(options, deadline));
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
    // Read back from the stop control, since the scan thread may have given its reason just before
    // one was given here, and the first one counts.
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
        settings.certFile = options.mqtt.certFile;
        settings.keyFile = options.mqtt.keyFile;
        settings.prefix = options.mqtt.prefix;
        settings.reader = link.Name();
        settings.user = options.mqtt.user;
        settings.clientId = options.mqtt.clientId;
        settings.keepAliveSeconds = options.mqtt.keepAliveSeconds;
        settings.qos = options.mqtt.qos;
        settings.batchReads = options.mqtt.batchReads;
        settings.batchBytes = options.mqtt.batchBytes;
        settings.note = [](const std::string& text) { Complain(text); };
        std::string error;
        std::string warning;
        // A password that cannot be read, or a publisher that cannot start, ends the run as a
        // usage error before the reader is contacted.
        if (!ReadMqttPassword(options.mqtt, &settings.password, &error, &warning)) {
            Complain(error);
            return kExitUsage;
        }
        if (!warning.empty()) Complain(warning);
        mqtt = std::make_unique<MqttPublisher>(settings);
        if (!mqtt->Start(&error)) {
            Complain(error);
            return kExitUsage;
        }
    }
    const auto mqttWait = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::duration<double>(options.mqtt.waitSeconds));

    std::string reason;
    StopReason ended = StopReason::kNone;
    // The stop flag goes along so that a signal can end the wait for a reader. In that case the
    // code carries on without scanning: the loop below is skipped, but the output is still
    // finished and the summary printed.
    if (!link.Connect(&reason, stop.Flag())) {
        if (stop.Reason() != StopReason::kSignal) {
            Complain("cannot reach the reader " + link.Name() + ": " + reason);
            if (mqtt) mqtt->Stop(mqttWait);
            return kExitUnreachable;
        }
        // Stopped while the service waited for a reader: a scan that ended before it began.
        ended = StopReason::kSignal;
    }

    std::unique_ptr<RecordWriter> writer;
    // With MQTT on, local records are written only when asked for as well; otherwise the writer
    // stays null.
    if (!options.mqtt.enabled || options.mqtt.alsoLocal) {
        std::string error;
        writer = OpenWriter(options, context, &error);
        if (!writer) {
            Complain(error);
            if (mqtt) mqtt->Stop(mqttWait);
            return kExitFailed;
        }
    }

    StatusLine status(context.statusLine && !options.quiet, context.outputIsTerminal);
    // Made once, after connecting and outside the loop, so that tag counts and the record limit
    // survive a reconnect.
    ScanSink sink(options, link.Name(), link.ChipType(), writer.get(), mqtt.get(), status, stop);
    const auto start = Clock::now();
    // Fixed before the first scan, so time spent reconnecting uses up the duration too.
    const auto deadline =
        start + std::chrono::duration_cast<Clock::duration>(
                    std::chrono::duration<double>(options.durationSeconds.value_or(0)));
    if (ended == StopReason::kNone && mqtt) mqtt->SetReaderOnline(true);
    while (ended == StopReason::kNone) {
        ended = Scan(link, sink, options, context, mqtt.get(), status, deadline);
        if (ended != StopReason::kLinkLost || !options.link.reconnect) break;
        if (mqtt) mqtt->SetReaderOnline(false);
        status.Clear();
        Complain("the link to the reader " + link.Name() + " was lost; reconnecting");
        bool back = false;
        // The lost link left its reason and flag set. Without the reset the wait below would
        // return at once and the next scan thread would end before its first pass.
        stop.Reset();
        while (!back) {
            auto pause = std::chrono::duration_cast<std::chrono::milliseconds>(kReconnectPause);
            if (options.durationSeconds) pause = std::min(pause, NextWait(options, deadline));
            if (stop.WaitFor(pause) != StopReason::kNone) break;
            if (options.durationSeconds && Clock::now() >= deadline) break;
            link.Disconnect();
            back = link.Connect(&reason, stop.Flag());
        }
        if (!back) {
            // No reason given means the loop ended because the duration ran out while the reader
            // was away.
            ended = stop.Reason() == StopReason::kNone ? StopReason::kDuration : stop.Reason();
            break;
        }
        Complain("the reader " + link.Name() + " is back");
        if (mqtt) mqtt->SetReaderOnline(true);
        ended = StopReason::kNone;
    }
    // Taken before disconnecting and before the publisher drains, so neither lowers the reported
    // rate.
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    link.Disconnect();
    status.Clear();

    int exitCode = kExitOk;
    std::string error;
    // A closed pipe is a quiet end: Finish may fail then without a message or a failing exit code.
    if (writer && !writer->Finish(&error) && !writer->Closed()) {
        // The scan stopped at the failed write; the message names the output and the reason.
        Complain(error);
        exitCode = kExitFailed;
    }
    std::string mqttSummary;
    uint64_t notDelivered = 0;
    if (mqtt) {
        if (ended == StopReason::kLinkLost) mqtt->SetReaderOnline(false);
        // Stop may still deliver reads within the wait, so the published figure is read after it.
        // Reads dropped earlier are added to those left over: 3 dropped and 2 left make 5 not
        // delivered.
        const size_t undelivered = mqtt->Stop(mqttWait);
        notDelivered = mqtt->DroppedReads() + undelivered;
        mqttSummary = ", " + std::to_string(mqtt->PublishedReads()) + " published";
        if (notDelivered > 0) {
            mqttSummary += ", " + std::to_string(notDelivered) + " not delivered";
        }
    }
    if (!options.quiet) {
        std::fprintf(stderr, "quorvan-cli: %llu reads, %zu tags in %.2f s (%.0f reads/s)%s\n",
                     static_cast<unsigned long long>(sink.Reads()), sink.Tags(), seconds,
                     seconds > 0 ? sink.Reads() / seconds : 0.0, mqttSummary.c_str());
    }
    // Only one exit code can be returned, so the order decides: lost link, refused by the broker,
    // failed output, then undelivered reads. A scan ended by a signal, its duration or its count
    // returns kExitOk if none of these applies.
    if (ended == StopReason::kLinkLost) {
        Complain("the link to the reader " + link.Name() + " was lost");
        return kExitLinkLost;
    }
    if (ended == StopReason::kBroker) {
        // Scan gives this reason only when there is a publisher, so mqtt is not null here.
        Complain("the broker refused the connection: " + mqtt->Refused().value_or("?"));
        return kExitBroker;
    }
    if (exitCode != kExitOk) return exitCode;
    // A run that read no tags still fails if the broker was never reached.
    if (mqtt && (notDelivered > 0 || !mqtt->EverConnected())) {
        const std::string why = mqtt->LastProblem();
        Complain(notDelivered > 0
                     ? std::to_string(notDelivered) + " reads were not delivered to the broker" +
                           (why.empty() ? "" : " (" + why + ")")
                     : "the broker was never reached" + (why.empty() ? "" : " (" + why + ")"));
        return kExitUndelivered;
    }
    return exitCode;
}

}  // namespace quorvan::cli
