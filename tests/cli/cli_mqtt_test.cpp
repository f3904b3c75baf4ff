// quorvan-cli publishing to a real mosquitto broker started by the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>

#include "broker.h"
#include "cli/mqtt.h"
#include "cli_process.h"
#include "readersim/as3992_reader.h"
#include "readersim/tcp_line.h"

namespace quorvan::cli::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// A simulated AS3992 the program reaches over TCP, reading a few hundred tags a second.
class Reader {
  public:
    Reader() : sim_(readersim::TagPopulation::Demo(8)) {
        sim_.SetTcpReports(true);
        sim_.SetTagsPerReport(1);
        sim_.SetReportPeriod(4ms);
        line_ = readersim::TcpLine::Listen(sim_);
    }
    std::vector<std::string> Args() const {
        return {"--tcp", "127.0.0.1:" + std::to_string(line_->port()), "--name", "dock4"};
    }

  private:
    readersim::As3992Reader sim_;
    std::unique_ptr<readersim::TcpLine> line_;
};

std::vector<std::string> With(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The reads the summary line counts.
uint64_t SummaryReads(const std::string& err) {
    const size_t at = err.find("quorvan-cli: ");
    unsigned long long reads = 0;
    for (size_t p = at; p != std::string::npos; p = err.find("quorvan-cli: ", p + 1)) {
        if (std::sscanf(err.c_str() + p, "quorvan-cli: %llu reads,", &reads) == 1) return reads;
    }
    return 0;
}

size_t ReadsIn(const std::vector<Subscriber::Message>& messages) {
    size_t n = 0;
    for (const auto& m : messages) {
        if (m.topic.size() > 6 && m.topic.substr(m.topic.size() - 6) == "/reads") {
            n += json::parse(m.payload)["reads"].size();
        }
    }
    return n;
}

// The batches, each seq once (QoS 1 may deliver a batch twice), must number 0, 1, 2, ... in the
// order they arrive, and the reads in them must count each tag up by one: nothing lost, nothing
// out of order. Returns the reads.
size_t ExpectContinuous(const std::vector<Subscriber::Message>& messages) {
    int64_t nextSeq = 0;
    std::map<std::string, int> counts;
    size_t reads = 0;
    for (const auto& m : messages) {
        if (m.topic != "site/dock4/reads") continue;
        const json batch = json::parse(m.payload);
        const int64_t seq = batch["seq"];
        if (seq < nextSeq) continue;  // a repeat of a batch already seen
        EXPECT_EQ(seq, nextSeq) << "a batch is missing";
        nextSeq = seq + 1;
        EXPECT_EQ(batch["reader"], "dock4");
        EXPECT_FALSE(batch.contains("dropped"));
        EXPECT_LE(batch["reads"].size(), 500u);
        for (const json& read : batch["reads"]) {
            const std::string epc = read["epc"];
            EXPECT_EQ(read["count"], ++counts[epc]) << "seq " << seq << " " << epc;
            ++reads;
        }
    }
    return reads;
}

std::vector<std::string> StatusesOf(const std::vector<Subscriber::Message>& messages) {
    std::vector<std::string> statuses;
    for (const auto& m : messages) {
        if (m.topic == "site/dock4/status") statuses.push_back(m.payload);
    }
    return statuses;
}

TEST(CliMqtt, BatchesArriveInOrderWithContinuousSeq) {
    TempDir dir;
    Broker broker(dir.path(), {});
    ASSERT_TRUE(broker.Start());
    Subscriber subscriber(broker.port(), "site/#");
    ASSERT_TRUE(subscriber.WaitSubscribed(10s));
    Reader reader;
    const CliResult r = RunCli(With(
        reader.Args(), {"--mqtt", "mqtt://127.0.0.1:" + std::to_string(broker.port()) + "/site",
                        "inventory", "--duration", "2"}));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "") << "without --local the reads go to the broker only";
    const uint64_t reads = SummaryReads(r.err);
    ASSERT_GT(reads, 50u) << r.err;
    ASSERT_TRUE(subscriber.WaitFor([&](const auto& m) { return ReadsIn(m) >= reads; }, 20s));
    const auto messages = subscriber.Messages();
    EXPECT_EQ(ExpectContinuous(messages), reads);
    const auto statuses = StatusesOf(messages);
    // "offline" may come first, while the program connects to the reader.
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), "online"), statuses.end());
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.back(), "offline");
}

TEST(CliMqtt, BrokerAwayTenSecondsLosesNothing) {
    TempDir dir;
    Broker broker(dir.path(), {});
    ASSERT_TRUE(broker.Start());
    Subscriber subscriber(broker.port(), "site/#");
    ASSERT_TRUE(subscriber.WaitSubscribed(10s));
    Reader reader;
    CliProcess cli(With(reader.Args(),
                        {"--mqtt", "mqtt://127.0.0.1:" + std::to_string(broker.port()) + "/site",
                         "--local", "inventory", "--duration", "14"}));
    ASSERT_TRUE(subscriber.WaitFor([](const auto& m) { return ReadsIn(m) > 0; }, 10s));
    broker.Stop();
    const auto awayFrom = std::chrono::steady_clock::now();
    // The scan goes on meanwhile: the local output keeps growing.
    const size_t linesBefore = cli.OutLines();
    cli.WaitFor([&] { return std::chrono::steady_clock::now() - awayFrom >= 10s; }, 11s);
    EXPECT_GT(cli.OutLines(), linesBefore + 100);
    ASSERT_GE(std::chrono::steady_clock::now() - awayFrom, 10s);
    ASSERT_TRUE(broker.Start());
    const CliResult r = cli.Finish(60s);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const uint64_t reads = SummaryReads(r.err);
    EXPECT_EQ(Lines(r.out).size(), reads);
    ASSERT_TRUE(subscriber.WaitFor([&](const auto& m) { return ReadsIn(m) >= reads; }, 30s))
        << ReadsIn(subscriber.Messages()) << " of " << reads << "\n"
        << r.err;
    EXPECT_EQ(ExpectContinuous(subscriber.Messages()), reads);
    EXPECT_EQ(r.err.find("not delivered"), std::string::npos) << r.err;
}

TEST(CliMqtt, KilledProgramLeavesOfflineThroughItsLastWill) {
    TempDir dir;
    Broker broker(dir.path(), {});
    ASSERT_TRUE(broker.Start());
    Subscriber subscriber(broker.port(), "site/+/status");
    ASSERT_TRUE(subscriber.WaitSubscribed(10s));
    Reader reader;
    CliProcess cli(With(
        reader.Args(),
        {"--mqtt", "mqtt://127.0.0.1:" + std::to_string(broker.port()) + "/site", "inventory"}));
    ASSERT_TRUE(subscriber.WaitFor(
        [](const auto& m) { return !m.empty() && m.back().payload == "online"; }, 20s));
    cli.Signal(SIGKILL);
    cli.Finish(10s);
    ASSERT_TRUE(
        subscriber.WaitFor([](const auto& m) { return m.back().payload == "offline"; }, 20s));
    // A late subscriber finds the status retained.
    Subscriber late(broker.port(), "site/dock4/status");
    ASSERT_TRUE(late.WaitFor(
        [](const auto& m) {
            return !m.empty() && m.back().payload == "offline" && m.back().retained;
        },
        10s));
}

TEST(CliMqtt, PasswordFromFileOrEnvironmentAndAWrongOneRefused) {
    TempDir dir;
    Broker broker(dir.path(), {.passwords = true});
    ASSERT_TRUE(broker.Start());
    Subscriber subscriber(broker.port(), "site/#", "quorvan", "s3cret word");
    ASSERT_TRUE(subscriber.WaitSubscribed(10s));
    Reader reader;
    std::ofstream(dir.path() + "/good") << "s3cret word\n";
    std::ofstream(dir.path() + "/bad") << "guess\n";
    const std::string url = "mqtt://127.0.0.1:" + std::to_string(broker.port()) + "/site";

    CliResult r =
        RunCli(With(reader.Args(), {"--mqtt", url, "--mqtt-user", "quorvan", "--mqtt-password-file",
                                    dir.path() + "/good", "inventory", "--count", "20"}));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_TRUE(subscriber.WaitFor([](const auto& m) { return ReadsIn(m) >= 20; }, 10s));

    r = RunCli(With(reader.Args(),
                    {"--mqtt", url, "--mqtt-user", "quorvan", "inventory", "--count", "20"}),
               {"QUORVAN_MQTT_PASSWORD=s3cret word"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_TRUE(subscriber.WaitFor([](const auto& m) { return ReadsIn(m) >= 40; }, 10s));

    r = RunCli(With(reader.Args(), {"--mqtt", url, "--mqtt-user", "quorvan", "--mqtt-password-file",
                                    dir.path() + "/bad", "inventory"}));
    EXPECT_EQ(r.exitCode, 5) << r.err;
    EXPECT_NE(r.err.find("refused"), std::string::npos) << r.err;
}

TEST(CliMqtt, MqttsWithTheTestsCertificate) {
    TempDir dir;
    Broker broker(dir.path(), {.tls = true});
    ASSERT_TRUE(broker.Start());
    Subscriber subscriber(broker.port(), "site/#");
    ASSERT_TRUE(subscriber.WaitSubscribed(10s));
    Reader reader;
    const CliResult r = RunCli(With(
        reader.Args(), {"--mqtt", "mqtts://127.0.0.1:" + std::to_string(broker.tlsPort()) + "/site",
                        "--mqtt-ca", broker.CaFile(), "inventory", "--count", "30"}));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err.find("not delivered"), std::string::npos) << r.err;
    ASSERT_TRUE(subscriber.WaitFor([](const auto& m) { return ReadsIn(m) >= 30; }, 10s));
    EXPECT_EQ(ExpectContinuous(subscriber.Messages()), 30u);
}

// Past the bound the oldest reads go; the first batch after the broker's return says how many,
// and the newest reads follow in order.
TEST(CliMqtt, PublisherDropsTheOldestPastItsBoundAndSaysSo) {
    TempDir dir;
    Broker broker(dir.path(), {});
    MqttSettings settings;
    settings.port = broker.port();
    settings.host = "127.0.0.1";
    settings.prefix = "site";
    settings.reader = "dock4";
    settings.maxBuffered = 100;
    std::vector<std::string> notes;
    settings.note = [&](const std::string& note) { notes.push_back(note); };
    MqttPublisher publisher(settings);
    std::string error;
    ASSERT_TRUE(publisher.Start(&error)) << error;
    for (int i = 0; i < 250; ++i)
        publisher.Add(json{{"n", i}}.dump());
    ASSERT_FALSE(notes.empty());
    EXPECT_NE(notes[0].find("dropped"), std::string::npos) << notes[0];

    ASSERT_TRUE(broker.Start());
    Subscriber subscriber(broker.port(), "site/dock4/reads");
    ASSERT_TRUE(subscriber.WaitSubscribed(10s));
    EXPECT_EQ(publisher.Stop(20s), 0u) << publisher.Refused().value_or("");
    ASSERT_TRUE(subscriber.WaitFor([](const auto& m) { return ReadsIn(m) >= 100; }, 10s));
    const auto messages = subscriber.Messages();
    const json first = json::parse(messages.front().payload);
    EXPECT_EQ(first["seq"], 0);
    EXPECT_EQ(first["dropped"], 150);
    int next = 150;
    for (const auto& m : messages) {
        const json batch = json::parse(m.payload);
        for (const json& read : batch["reads"])
            EXPECT_EQ(read["n"], next++);
    }
    EXPECT_EQ(next, 250);
    EXPECT_EQ(publisher.DroppedReads(), 150u);
}

}  // namespace
}  // namespace quorvan::cli::test
