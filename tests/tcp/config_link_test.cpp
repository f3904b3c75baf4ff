// The configuration commands on both links against the simulated reader: the serial link on a
// pseudo-terminal, the TCP link on 127.0.0.1.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>

#include "as3992_codec.h"
#include "kestavi/kestavi.h"
#include "readersim/as3992_reader.h"
#include "readersim/pty_line.h"
#include "readersim/tcp_line.h"
#include "tcp_support.h"

using readersim::As3992Faults;
using readersim::As3992Reader;
using readersim::As3992Settings;

namespace {

// Runs each configuration test twice, once per link, with one simulated reader behind a tap that
// can rewrite its answers. The fixture opens the link named by the test parameter and sends each
// call to the serial or the TCP function, so both must behave alike unless a test says otherwise.
// The tests fill one ReaderConfig, call by config type, then compare the return value, the
// record's fields, the requests the reader received and the settings it ended up with.
enum class Link { kSerial, kTcp };

// Put into errorCode before a call. The codes expected from the library are 1 to 5, so a surviving
// 0xEE proves that the call wrote no code.
constexpr uint8_t kUntouched = 0xEE;
// This and the next constant are compared with byte 3 of an answer frame.
constexpr uint8_t kSetGen2Answer = 0x04;
constexpr uint8_t kFrequencyAnswer = 0x09;
// Found in byte 4 of the answer to the clear, which shares byte 3 with the answers to single
// frequencies.
constexpr uint8_t kClearedMark = 0xFE;

// A frame with a sound checksum after the bytes were changed.
Bytes Resealed(Bytes frame) {
    // The last byte is overwritten in place, so the frame must not be empty and must already have
    // its final length.
    frame.back() = kestavi::as3992::FrameChecksum(frame.data(), 0, frame.size());
    return frame;
}

// What a plan's progress callback was told, and after how many frequencies it says stop.
struct PlanWatch {
    std::vector<std::pair<int32_t, int32_t>> told;  // (done, total)
    // Progress counts start at 0, so -1 never matches and the plan runs to its end.
    int32_t stopAfter = -1;                         // none
};

// The report is stored before the decision, so the one that says stop is also in told. With
// stopAfter 2 and a total of 3, told ends with (2, 3) and the return is 0; other reports return 1
// to go on.
int32_t WatchPlan(void* context, int32_t done, int32_t total) {
    auto* watch = static_cast<PlanWatch*>(context);
    watch->told.emplace_back(done, total);
    return done == watch->stopAfter ? 0 : 1;
}

class ConfigOverLink : public ::testing::TestWithParam<Link> {
  protected:
    void SetUp() override {
        if (Serial()) {
            pty_ = std::make_unique<readersim::PtyLine>(tap_);
            // The serial connect below takes only a port number, and this variable leads number 9
            // to the pseudo-terminal. It has to be set before the connect, and it overwrites the
            // old value because each serial test opens a new pseudo-terminal.
            setenv("KESTAVI_COM9", pty_->path().c_str(), 1);
            ReaderInfo info{};
            info.portNumber = 9;
            info.baudRate = 115200;
            ASSERT_EQ(as3992_connect(&info), 1);
        } else {
            tcp_ = readersim::TcpLine::Listen(tap_);
            TcpEndpoint endpoint{"127.0.0.1", tcp_->port()};
            ASSERT_EQ(as3992Tcp_connect(&endpoint), 1);
        }
        // The default plan does not divide evenly: 920000, then 920200, and as 920400 would pass
        // the end, 920250 itself comes last. Three frequencies result.
        config_.startFreq = 920000;
        config_.endFreq = 920250;
        config_.increment = 200;
        config_.rssiThreshold = 0x30;
        config_.errorCode = kUntouched;
    }
    // The library's calls take no handle, so an open link would outlive the test. This runs before
    // the members are destroyed, while the line still exists.
    void TearDown() override { Serial() ? as3992_disConnect() : as3992Tcp_disConnect(); }

    bool Serial() const { return GetParam() == Link::kSerial; }
    int32_t Config(ReaderConfig* config, int32_t type) {
        return Serial() ? as3992_config(config, type) : as3992Tcp_config(config, type);
    }
    int32_t ConfigPlan(ReaderConfig* config, PlanWatch* watch) {
        PlanProgressCallback callback = watch != nullptr ? &WatchPlan : nullptr;
        return Serial() ? as3992_configPlan(config, callback, watch)
                        : as3992Tcp_configPlan(config, callback, watch);
    }
    // Connecting may already have sent requests, so tests take this count first and compare
    // against it.
    size_t RequestCount() const { return reader_.Requests().size(); }

    // The declaration order matters: the tap refers to the reader and the lines are built on the
    // tap, so destruction in reverse order ends the lines first.
    As3992Reader reader_;
    ReaderTap tap_{reader_};
    std::unique_ptr<readersim::PtyLine> pty_;
    std::unique_ptr<readersim::TcpLine> tcp_;
    ReaderConfig config_{};
};

TEST_P(ConfigOverLink, FrequencyList) {
    size_t before = RequestCount();
    EXPECT_EQ(Config(&config_, 0), 1);
    EXPECT_EQ(reader_.Settings().frequencies, (std::vector<uint32_t>{920000, 920200, 920250}));
    auto requests = reader_.Requests();
    // One clear plus three frequencies.
    ASSERT_EQ(requests.size(), before + 4);
    // Byte 2 is the frame length, 6, and the last byte is the XOR of those before it:
    // 03^AA^06^08^08 = AF.
    EXPECT_EQ(requests[before], (Bytes{0x03, 0xAA, 0x06, 0x08, 0x08, 0xAF}));
    EXPECT_EQ(requests.back()[8], 0x30) << "the threshold goes with every frequency";
    EXPECT_EQ(config_.errorCode, kUntouched);

    // A start of 0 succeeds without even the clear, so the list already in the reader stays.
    config_.startFreq = 0;
    EXPECT_EQ(Config(&config_, 0), 1);
    EXPECT_EQ(RequestCount(), before + 4) << "no start frequency: nothing to send";
}

TEST_P(ConfigOverLink, SettingsAreApplied) {
    config_.rfPower = 0xFF;  // asks for the value in use
    config_.sensitivity = 0xFF;
    EXPECT_EQ(Config(&config_, 7), 1);
    EXPECT_EQ(Config(&config_, 6), 1);
    // Both 0xFF values were replaced in the caller's record by what the reader reported.
    EXPECT_EQ(config_.rfPower, 0x13);
    EXPECT_EQ(config_.sensitivity, 0x0A);

    config_.rfPower = 0x0C;
    EXPECT_EQ(Config(&config_, 7), 1);
    EXPECT_EQ(reader_.Settings().rfPower, 0x0C);

    config_.mode = 2;
    EXPECT_EQ(Config(&config_, 9), 1);
    EXPECT_EQ(reader_.Settings().mode, 2);

    config_.linkFreq = 5;
    config_.coding = 2;
    config_.session = 1;
    config_.qBegin = 4;
    // The record still holds the 0x0A read above, so it goes back to 0 before the Gen2 call.
    config_.sensitivity = 0;
    EXPECT_EQ(Config(&config_, 8), 1);
    // In the twelve values, linkFreq 5 stands at index 1, coding 2 at index 3 and qBegin 4 at
    // index 9.
    EXPECT_EQ(reader_.Settings().gen2, (Bytes{1, 5, 1, 2, 1, 1, 0, 0, 1, 4, 0, 0}));
    EXPECT_EQ(config_.errorCode, kUntouched);
}

TEST_P(ConfigOverLink, FailuresAndTheirErrorCodes) {
    // Cuts the answers to single frequencies to 6 bytes but lets the clear's answer through. The
    // length byte and checksum are made to fit, so only the missing content can cause the error
    // code.
    auto cutFrequencyAnswers = [](Bytes frame) {
        if (frame[3] != kFrequencyAnswer || frame[4] == kClearedMark) return frame;
        frame.resize(6);
        frame[2] = 6;
        return Resealed(frame);
    };
    // Changes one reported value and reseals the frame, so it passes the checksum and fails only
    // when compared with what was sent.
    auto misreportGen2 = [](Bytes frame) {
        if (frame[3] != kSetGen2Answer) return frame;
        ++frame[5];
        return Resealed(frame);
    };
    struct Case {
        const char* name;
        As3992Faults faults;
        // The status with which the reader refuses a frequency; empty means it refuses none.
        std::optional<uint8_t> refusal;
        std::function<Bytes(Bytes)> rewrite;
        int32_t type;
        int32_t result;
        uint8_t errorCode;
    } cases[] = {
        {"frequency refused with 00 00", {}, 0x00, nullptr, 0, 0, 1},
        {"frequency refused with 00 01", {}, 0x01, nullptr, 0, 0, 2},
        {"Gen2 values not applied", {}, {}, misreportGen2, 8, 0, 3},
        {"clear answer corrupt", {.badChecksum = true}, {}, nullptr, 0, 0, 4},
        {"Gen2 answer corrupt", {.badChecksum = true}, {}, nullptr, 8, 0, 4},
        {"clear answer short", {.truncateTo = 6}, {}, nullptr, 0, 0, 5},
        {"frequency answers short: the list goes on", {}, {}, cutFrequencyAnswers, 0, 1, 5},
        {"Gen2 answer short", {.truncateTo = 6}, {}, nullptr, 8, 0, kUntouched},
        {"RF power answer corrupt", {.badChecksum = true}, {}, nullptr, 7, 0, kUntouched},
        {"mode refused", {.status = 0x00}, {}, nullptr, 9, 0, kUntouched},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Faults, settings and rewrite are all replaced for every case, so nothing carries over
        // from the one before.
        reader_.SetFaults(c.faults);
        As3992Settings settings;
        settings.frequencyRefusal = c.refusal;
        reader_.SetSettings(settings);
        tap_.SetRewrite(c.rewrite);
        config_.errorCode = kUntouched;
        // A marker as well: a failed call must not copy anything from the answer into the record.
        config_.rfPower = 0x11;
        EXPECT_EQ(Config(&config_, c.type), c.result);
        EXPECT_EQ(config_.errorCode, c.errorCode);
        EXPECT_EQ(config_.rfPower, 0x11);
    }
}

// The reader falls silent only after SetUp, so the connect itself has succeeded.
TEST_P(ConfigOverLink, SilentReader) {
    reader_.SetFaults({.silent = true});
    EXPECT_EQ(Config(&config_, 0), 0);
    // TCP fails a first exchange that never got an answer without a code; serial counts it as a
    // wrong-length answer.
    EXPECT_EQ(config_.errorCode, Serial() ? 5 : kUntouched);
    EXPECT_EQ(Config(&config_, 6), 0);
}

TEST_P(ConfigOverLink, UnknownTypesAndNoRecordSendNothing) {
    size_t before = RequestCount();
    // Values around the types 0 and 6 to 9 that the other tests use, and a negative one.
    for (int32_t type : {1, 2, 3, 4, 5, 10, -1}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(Config(&config_, type), 0);
    }
    // Type 7 is valid, so the missing record alone causes the refusal.
    EXPECT_EQ(Config(nullptr, 7), 0);
    EXPECT_EQ(RequestCount(), before);
}

TEST_P(ConfigOverLink, PlanTellsItsProgressFrequencyByFrequency) {
    config_.startFreq = 920625;
    config_.endFreq = 921625;
    // Here the end falls on a step, 920625 + 4 * 250 = 921625, and must be sent once, not twice:
    // five frequencies.
    config_.increment = 250;
    PlanWatch watch;
    EXPECT_EQ(ConfigPlan(&config_, &watch), 1);
    std::vector<std::pair<int32_t, int32_t>> expected;
    for (int32_t done = 0; done <= 5; ++done)
        expected.emplace_back(done, 5);
    EXPECT_EQ(watch.told, expected) << "after the clear, then after each of the five";
    EXPECT_EQ(reader_.Settings().frequencies,
              (std::vector<uint32_t>{920625, 920875, 921125, 921375, 921625}));
}

// The plan 920000, 920200, 920250 stopped by its callback: the reader got the clear and the
// frequencies sent before the stop, nothing after it, and keeps them.
TEST_P(ConfigOverLink, PlanStoppedByItsCallbackSendsNothingMore) {
    const Bytes clear{0x03, 0xAA, 0x06, 0x08, 0x08, 0xAF};
    // A stop at 0 comes right after the clear, so the reader's list is left empty. At 3 the
    // callback also says stop, but the whole plan is already sent and the result is 1.
    struct Case {
        int32_t stopAfter;
        int32_t result;
        std::vector<uint32_t> kept;
    } cases[] = {
        {0, KESTAVI_PLAN_CANCELLED, {}},
        {2, KESTAVI_PLAN_CANCELLED, {920000, 920200}},
        {3, 1, {920000, 920200, 920250}},  // nothing was left to stop
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stopAfter);
        const size_t before = RequestCount();
        PlanWatch watch{.told = {}, .stopAfter = c.stopAfter};
        EXPECT_EQ(ConfigPlan(&config_, &watch), c.result);
        EXPECT_EQ(watch.told.back(), std::make_pair(c.stopAfter, int32_t{3}));
        EXPECT_EQ(reader_.Settings().frequencies, c.kept);
        const auto requests = reader_.Requests();
        // For a stop after 2 this is one clear and two frequencies, three requests. Each plan
        // starts with its own clear, so the cases need no reset between them.
        ASSERT_EQ(requests.size(), before + 1 + c.kept.size());
        EXPECT_EQ(requests[before], clear);
        for (size_t k = before + 1; k < requests.size(); ++k)
            EXPECT_EQ(requests[k][2], 0x0A) << "a set-frequency request";
        // A cancelled plan is told by its result alone; errorCode is not written.
        EXPECT_EQ(config_.errorCode, kUntouched);
    }
}

TEST_P(ConfigOverLink, PlanWithoutCallbackOrFrequenciesOrRecord) {
    EXPECT_EQ(ConfigPlan(&config_, nullptr), 1);
    EXPECT_EQ(reader_.Settings().frequencies, (std::vector<uint32_t>{920000, 920200, 920250}));

    const size_t before = RequestCount();
    // Used for all the calls below. It stays empty through the empty plan and the missing record,
    // so the single report at the end can only come from the refused plan.
    PlanWatch watch;
    config_.startFreq = 0;
    EXPECT_EQ(ConfigPlan(&config_, &watch), 1);
    EXPECT_TRUE(watch.told.empty()) << "an empty plan has nothing to tell";
    EXPECT_EQ(Serial() ? as3992_configPlan(nullptr, &WatchPlan, &watch)
                       : as3992Tcp_configPlan(nullptr, &WatchPlan, &watch),
              0);
    EXPECT_EQ(RequestCount(), before);

    // A refused frequency ends the plan as it ends config type 0, with no more progress.
    config_.startFreq = 920000;
    As3992Settings settings;
    settings.frequencyRefusal = 0x00;
    reader_.SetSettings(settings);
    EXPECT_EQ(ConfigPlan(&config_, &watch), 0);
    EXPECT_EQ(config_.errorCode, 1);
    // The clear went through and was reported as (0, 3); the first frequency was refused, so (1,
    // 3) never came.
    EXPECT_EQ(watch.told, (std::vector<std::pair<int32_t, int32_t>>{{0, 3}}));
}

// The generator ends each test name with its link, as in Links/ConfigOverLink.SilentReader/Tcp.
INSTANTIATE_TEST_SUITE_P(Links, ConfigOverLink, ::testing::Values(Link::kSerial, Link::kTcp),
                         [](const auto& info) {
                             return info.param == Link::kSerial ? "Serial" : "Tcp";
                         });

}  // namespace
