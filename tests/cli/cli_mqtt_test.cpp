// quorvan-cli publishing to a real mosquitto broker started by the test.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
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

// A simulated AS3992 the program reaches over TCP, reading a few hundred tags a second (or
// thousands, with a report of many tags every 2 ms).
class Reader {
  public:
    // At least 8 tags are simulated even when a report carries one. One tag every 4 ms makes about
    // 250 reads a second; 17 tags every 2 ms make about 8500.
    explicit Reader(int tagsPerReport = 1)
        : sim_(readersim::TagPopulation::Demo(std::max(8, tagsPerReport))) {
        sim_.SetTcpReports(true);
        sim_.SetTagsPerReport(tagsPerReport);
        sim_.SetReportPeriod(tagsPerReport > 1 ? 2ms : 4ms);
        line_ = readersim::TcpLine::Listen(sim_);
    }
    std::vector<std::string> Args() const {
        // The name becomes the middle level of the topics, so the checks for "site/dock4/..."
        // below depend on it.
        return {"--tcp", "127.0.0.1:" + std::to_string(line_->port()), "--name", "dock4"};
    }
    // The reader was told to stop and sends nothing more.
    bool Stopped() { return sim_.WaitUntilQuiet(3s) && !sim_.Streaming(); }

  private:
    // Declared before line_, so the TCP line that was given this reader is destroyed first.
    readersim::As3992Reader sim_;
    std::unique_ptr<readersim::TcpLine> line_;
};

// Appends b to a copy of a, which keeps the reader's options in front of the command and its own
// options.
std::vector<std::string> With(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The reads the summary line counts.
uint64_t SummaryReads(const std::string& err) {
    // Other notes carry the same prefix, so each place it occurs is tried until a number follows
    // it. Without one the result is 0, which a wait for "at least reads" would meet at once; tests
    // without a fixed count therefore first require a minimum.
    const size_t at = err.find("quorvan-cli: ");
    unsigned long long reads = 0;
    for (size_t p = at; p != std::string::npos; p = err.find("quorvan-cli: ", p + 1)) {
        if (std::sscanf(err.c_str() + p, "quorvan-cli: %llu reads,", &reads) == 1) return reads;
    }
    return 0;
}

// Counts the reads in the batches of all readers, and those of a repeated batch again. That is why
// waits compare with >=, while the exact number comes from ExpectContinuous.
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
// Every batch of the run carries the same run id, 16 hexadecimal digits.
size_t ExpectContinuous(const std::vector<Subscriber::Message>& messages) {
    // The next batch number expected; it moves only forward, so a repeat can be told from a gap.
    int64_t nextSeq = 0;
    std::map<std::string, int> counts;
    size_t reads = 0;
    std::string run;
    for (const auto& m : messages) {
        if (m.topic != "site/dock4/reads") continue;
        const json batch = json::parse(m.payload);
        const int64_t seq = batch["seq"];
        // The first batch sets the run id that the others must match, so messages of two program
        // runs cannot be checked together.
        if (run.empty()) run = batch["run"];
        EXPECT_EQ(batch["run"], run);
        EXPECT_EQ(run.size(), 16u);
        EXPECT_EQ(run.find_first_not_of("0123456789abcdef"), std::string::npos) << run;
        // With batches 0, 1, 1, 2 the second 1 arrives when 2 is expected and is left out, so its
        // reads are not counted twice.
        if (seq < nextSeq) continue;  // a repeat of a batch already seen
        EXPECT_EQ(seq, nextSeq) << "a batch is missing";
        nextSeq = seq + 1;
        EXPECT_EQ(batch["reader"], "dock4");
        EXPECT_FALSE(batch.contains("dropped"));
        EXPECT_LE(batch["reads"].size(), 500u);
        for (const json& read : batch["reads"]) {
            const std::string epc = read["epc"];
            // A tag's first read has count 1, since the map starts it at 0. If the read with count
            // 3 were missing, the next would say 4 where 3 is expected.
            EXPECT_EQ(read["count"], ++counts[epc]) << "seq " << seq << " " << epc;
            ++reads;
        }
    }
    return reads;
}

// Keeps the order of arrival, so back() is the status the program or the broker left last.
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
    // The batches are checked from seq 0, so the subscription must be confirmed before the program
    // starts to publish.
    Subscriber subscriber(broker.port(), "site/#");
    ASSERT_TRUE(subscriber.WaitSubscribed(10s));
    Reader reader;
    const CliResult r = RunCli(With(
        reader.Args(), {"--mqtt", "mqtt://127.0.0.1:" + std::to_string(broker.port()) + "/site",
                        "inventory", "--duration", "2"}));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "") << "without --local the reads go to the broker only";
    const uint64_t reads = SummaryReads(r.err);
    // The lower bound shows that a real scan took place, and rules out the 0 that stands for a
    // missing summary.
    ASSERT_GT(reads, 50u) << r.err;
    // The program's exit says nothing about when the broker hands the last batch to this
    // subscriber, so the test waits for the number in the summary.
    ASSERT_TRUE(subscriber.WaitFor([&](const auto& m) { return ReadsIn(m) >= reads; }, 20s));
    const auto messages = subscriber.Messages();
    // The wait allowed repeats; this holds the reads of the distinct batches to exactly the number
    // the program reported.
    EXPECT_EQ(ExpectContinuous(messages), reads);
    const auto statuses = StatusesOf(messages);
    // "offline" may come first, while the program connects to the reader.
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), "online"), statuses.end());
    // Stops the test here when there is no status, because back() on an empty vector is undefined.
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.back(), "offline");
}

// Takes the broker away in the middle of a scan and expects the reads of the outage to arrive
// later, in order. The 14 seconds outlast the 10 of the outage, so the program meets the broker's
// return while it is still scanning.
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
    // The outage starts only after a first read came through, which sets this case apart from a
    // broker that is away from the start.
    ASSERT_TRUE(subscriber.WaitFor([](const auto& m) { return ReadsIn(m) > 0; }, 10s));
    broker.Stop();
    const auto awayFrom = std::chrono::steady_clock::now();
    // The scan goes on meanwhile: the local output keeps growing.
    const size_t linesBefore = cli.OutLines();
    // The condition looks at the clock alone, so this just lets the ten seconds pass; the
    // assertion below confirms that they did.
    cli.WaitFor([&] { return std::chrono::steady_clock::now() - awayFrom >= 10s; }, 11s);
    // At about 250 reads a second the outage brings some 2500 lines, so 100 is a loose bound that
    // a slow machine still meets.
    EXPECT_GT(cli.OutLines(), linesBefore + 100);
    ASSERT_GE(std::chrono::steady_clock::now() - awayFrom, 10s);
    ASSERT_TRUE(broker.Start());
    // The limit covers the rest of the scan and the delivery of what was held back.
    const CliResult r = cli.Finish(60s);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const uint64_t reads = SummaryReads(r.err);
    // With --local each read is also one line on standard output, which gives a count independent
    // of the broker.
    EXPECT_EQ(Lines(r.out).size(), reads);
    ASSERT_TRUE(subscriber.WaitFor([&](const auto& m) { return ReadsIn(m) >= reads; }, 30s))
        << ReadsIn(subscriber.Messages()) << " of " << reads << "\n"
        << r.err;
    EXPECT_EQ(ExpectContinuous(subscriber.Messages()), reads);
    EXPECT_EQ(r.err.find("not delivered"), std::string::npos) << r.err;
}

// SIGKILL leaves the program no chance to publish anything, so the "offline" that follows must be
// the will the broker holds for it.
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
    // "online" has to be the latest status before the kill. An "offline" may come first while the
    // program connects to the reader, and it would otherwise be taken for the will.
    ASSERT_TRUE(subscriber.WaitFor(
        [](const auto& m) { return !m.empty() && m.back().payload == "online"; }, 20s));
    cli.Signal(SIGKILL);
    cli.Finish(10s);
    // No check for an empty list is needed, since the wait above already saw a message.
    ASSERT_TRUE(
        subscriber.WaitFor([](const auto& m) { return m.back().payload == "offline"; }, 20s));
    // A late subscriber finds the status retained.
    Subscriber late(broker.port(), "site/dock4/status");
    ASSERT_TRUE(late.WaitFor(
        [](const auto& m) {
            // The broker sets this flag on a stored message it sends to a new subscription, not on
            // one it passes on live, so it proves that the status was kept.
            return !m.empty() && m.back().payload == "offline" && m.back().retained;
        },
        10s));
}

// Runs the program three times against one broker: password from a file, password from the
// environment, then a wrong password. The subscriber sees the reads of both good runs together, so
// the second wait asks for 40 and not 20.
TEST(CliMqtt, PasswordFromFileOrEnvironmentAndAWrongOneRefused) {
    TempDir dir;
    Broker broker(dir.path(), {.passwords = true});
    ASSERT_TRUE(broker.Start());
    // This broker turns away anonymous clients, so the subscriber has to log in as well.
    Subscriber subscriber(broker.port(), "site/#", "quorvan", "s3cret word");
    ASSERT_TRUE(subscriber.WaitSubscribed(10s));
    Reader reader;
    // The file ends in a newline that is not part of the password; the login works only if the
    // program leaves it out.
    std::ofstream(dir.path() + "/good") << "s3cret word\n";
    std::ofstream(dir.path() + "/bad") << "guess\n";
    const std::string url = "mqtt://127.0.0.1:" + std::to_string(broker.port()) + "/site";

    CliResult r =
        RunCli(With(reader.Args(), {"--mqtt", url, "--mqtt-user", "quorvan", "--mqtt-password-file",
                                    dir.path() + "/good", "inventory", "--count", "20"}));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The file was made with the usual umask: others may read it.
    EXPECT_NE(r.err.find("can be read by others"), std::string::npos) << r.err;
    ASSERT_TRUE(subscriber.WaitFor([](const auto& m) { return ReadsIn(m) >= 20; }, 10s));

    r = RunCli(With(reader.Args(),
                    {"--mqtt", url, "--mqtt-user", "quorvan", "inventory", "--count", "20"}),
               {"QUORVAN_MQTT_PASSWORD=s3cret word"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_TRUE(subscriber.WaitFor([](const auto& m) { return ReadsIn(m) >= 40; }, 10s));

    // No count or duration is given, so it is the refusal that has to end this run. Exit status 5
    // keeps it apart from a broker that cannot be reached, which gives 6.
    r = RunCli(With(reader.Args(), {"--mqtt", url, "--mqtt-user", "quorvan", "--mqtt-password-file",
                                    dir.path() + "/bad", "inventory"}));
    EXPECT_EQ(r.exitCode, 5) << r.err;
    EXPECT_NE(r.err.find("refused"), std::string::npos) << r.err;
}

TEST(CliMqtt, MqttsWithTheTestsCertificate) {
    TempDir dir;
    Broker broker(dir.path(), {.tls = true});
    ASSERT_TRUE(broker.Start());
    // The subscriber uses the plain listener of the same broker, so TLS is exercised on the
    // program's side alone.
    Subscriber subscriber(broker.port(), "site/#");
    ASSERT_TRUE(subscriber.WaitSubscribed(10s));
    Reader reader;
    // The address in the URL is the one the server certificate names, so the host check passes
    // with the test's CA.
    const CliResult r = RunCli(With(
        reader.Args(), {"--mqtt", "mqtts://127.0.0.1:" + std::to_string(broker.tlsPort()) + "/site",
                        "--mqtt-ca", broker.CaFile(), "inventory", "--count", "30"}));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err.find("not delivered"), std::string::npos) << r.err;
    ASSERT_TRUE(subscriber.WaitFor([](const auto& m) { return ReadsIn(m) >= 30; }, 10s));
    // --count 30 makes the total known beforehand, so the summary line is not needed.
    EXPECT_EQ(ExpectContinuous(subscriber.Messages()), 30u);
}

// A password without its user, or a password "file" that is a folder, is a bad argument said
// before anything starts.
TEST(CliMqtt, PasswordFaultsAreBadArgumentsBeforeTheScan) {
    TempDir dir;
    // Nothing listens at this port. Exit status 2, and not the 6 of an unreachable broker,
    // therefore shows that the arguments were judged first.
    const std::string url =
        "mqtt://127.0.0.1:" + std::to_string(quorvan::testing::ClosedLoopbackPort()) + "/site";
    CliResult r = RunCli({"--demo", "--mqtt", url, "inventory", "--count", "5"},
                         {"QUORVAN_MQTT_PASSWORD=s3cret word"});
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_NE(r.err.find("needs --mqtt-user"), std::string::npos) << r.err;
    // The folder itself is given as the password file.
    r = RunCli({"--demo", "--mqtt", url, "--mqtt-user", "quorvan", "--mqtt-password-file",
                dir.path(), "inventory", "--count", "5"});
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_NE(r.err.find(dir.path() + " is a folder"), std::string::npos) << r.err;
    // The summary contains " reads, ", so its absence shows that no scan was carried out.
    EXPECT_EQ(r.err.find(" reads, "), std::string::npos) << "no scan: " << r.err;
}

// A broker that cannot be reached is said at once, with the reason, while the scan goes on and
// the reads wait; the reads not delivered at the end make the exit status 6. The runs go side by
// side.
TEST(CliMqtt, BrokerFailuresAreSaidAtOnceAndExitSix) {
    TempDir dir;
    Broker broker(dir.path(), {.tls = true});
    ASSERT_TRUE(broker.Start());
    const std::string tls = std::to_string(broker.tlsPort());
    const std::string plain = std::to_string(broker.port());
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* says;
    };
    // Each case fails for a different cause and must name it. Names under .invalid are reserved
    // and do not resolve. The localhost case reaches the right listener with the right CA and
    // fails on the name alone, since the certificate holds just 127.0.0.1.
    const std::vector<Case> cases = {
        {"refused",
         {"--mqtt",
          "mqtt://127.0.0.1:" + std::to_string(quorvan::testing::ClosedLoopbackPort()) + "/site"},
         "connection refused"},
        {"unknown host",
         {"--mqtt", "mqtt://no-such-host.invalid/site"},
         "cannot resolve no-such-host.invalid"},
        {"CA that did not sign the broker",
         {"--mqtt", "mqtts://127.0.0.1:" + tls + "/site", "--mqtt-ca", broker.OtherCaFile()},
         "certificate verify failed"},
        {"name the certificate does not hold",
         {"--mqtt", "mqtts://localhost:" + tls + "/site", "--mqtt-ca", broker.CaFile()},
         "host name verification failed"},
        {"mqtt:// to the TLS port",
         {"--mqtt", "mqtt://127.0.0.1:" + tls + "/site"},
         "is it a TLS port? then use mqtts://"},
        {"mqtts:// to the plain port",
         {"--mqtt", "mqtts://127.0.0.1:" + plain + "/site", "--mqtt-ca", broker.CaFile()},
         "is it a port without TLS? then use mqtt://"},
    };
    // Each run gets a reader of its own, so the scans do not disturb one another. runs is declared
    // after readers and so is destroyed first, before the readers its programs talk to.
    std::vector<std::unique_ptr<Reader>> readers;
    std::vector<std::unique_ptr<CliProcess>> runs;
    // All runs are started before the first is examined, so the test takes about as long as one
    // run and not the sum of six.
    for (const auto& c : cases) {
        readers.push_back(std::make_unique<Reader>());
        runs.push_back(std::make_unique<CliProcess>(With(
            readers.back()->Args(),
            With(c.args, {"--local", "--mqtt-wait", "0.2", "inventory", "--duration", "1.2"}))));
    }
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        CliProcess& cli = *runs[i];
        // A later case may have written its reason while an earlier one was examined; the
        // condition searches all of its error text so far and is then true at once.
        EXPECT_TRUE(
            cli.WaitFor([&] { return cli.err().find(cases[i].says) != std::string::npos; }, 2500ms))
            << "said within 2.5 s: " << cli.err();
        // The 0.2 second wait for delivery keeps the end short, as the broker will not become
        // reachable.
        const CliResult r = cli.Finish(20s);
        EXPECT_EQ(r.exitCode, 6) << r.err;
        EXPECT_NE(r.err.find("cannot reach the broker"), std::string::npos) << r.err;
        // 1.2 seconds at about 250 reads a second give around 300 lines, so 50 leaves room for a
        // slow start.
        EXPECT_GT(Lines(r.out).size(), 50u) << "the scan went on";
        EXPECT_NE(r.err.find("not delivered"), std::string::npos) << r.err;
        EXPECT_TRUE(readers[i]->Stopped());
    }
}

// A broker away when the program starts is waited for like one that goes away later.
TEST(CliMqtt, BrokerAwayAtTheStartIsWaitedFor) {
    TempDir dir;
    Broker broker(dir.path(), {});
    {
        // The subscriber's session is made while the broker runs, and kept over its restart.
        ASSERT_TRUE(broker.Start());
        // The block destroys this subscriber, but the broker keeps its session and saves it when
        // it stops. Batches published before the next subscriber connects are then queued for it.
        Subscriber first(broker.port(), "site/#");
        ASSERT_TRUE(first.WaitSubscribed(10s));
    }
    broker.Stop();
    Reader reader;
    CliProcess cli(With(reader.Args(),
                        {"--mqtt", "mqtt://127.0.0.1:" + std::to_string(broker.port()) + "/site",
                         "inventory", "--duration", "4"}));
    // The broker returns only after the program has reported the refusal, which makes sure that
    // the first attempt really failed.
    ASSERT_TRUE(cli.WaitFor(
        [&] { return cli.err().find("connection refused") != std::string::npos; }, 2500ms))
        << cli.err();
    ASSERT_TRUE(broker.Start());
    // It has the same client id as the first one and so takes up the kept session. There is no
    // need to wait for the subscription before batches flow, because the session already holds it.
    Subscriber subscriber(broker.port(), "site/#");
    const CliResult r = cli.Finish(30s);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("connected to the broker"), std::string::npos) << r.err;
    const uint64_t reads = SummaryReads(r.err);
    ASSERT_GT(reads, 50u);
    ASSERT_TRUE(subscriber.WaitFor([&](const auto& m) { return ReadsIn(m) >= reads; }, 20s))
        << ReadsIn(subscriber.Messages()) << " of " << reads;
    // A full sequence from 0 shows that the reads made before the broker came up were held and
    // sent first.
    EXPECT_EQ(ExpectContinuous(subscriber.Messages()), reads);
}

TEST(CliMqtt, Ipv6BrokerAddress) {
    // Binding to ::1 finds out whether this machine has an IPv6 loopback. The port is left at 0,
    // so the system picks a free one and the probe cannot clash with another program.
    const int probe = ::socket(AF_INET6, SOCK_STREAM, 0);
    sockaddr_in6 loopback{};
    loopback.sin6_family = AF_INET6;
    loopback.sin6_addr = in6addr_loopback;
    const bool ipv6 =
        probe >= 0 && ::bind(probe, reinterpret_cast<sockaddr*>(&loopback), sizeof loopback) == 0;
    if (probe >= 0) ::close(probe);
    // A machine without IPv6 skips the test instead of failing it.
    if (!ipv6) GTEST_SKIP() << "no IPv6 loopback on this machine";
    TempDir dir;
    Broker broker(dir.path(), {.ipv6 = true});
    ASSERT_TRUE(broker.Start());
    Subscriber subscriber(broker.port(), "site/#");
    ASSERT_TRUE(subscriber.WaitSubscribed(10s));
    Reader reader;
    // The brackets keep the colons of the address apart from the one before the port. The
    // subscriber stays on the IPv4 listener.
    const CliResult r = RunCli(With(
        reader.Args(), {"--mqtt", "mqtt://[::1]:" + std::to_string(broker.ipv6Port()) + "/site",
                        "inventory", "--count", "10"}));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_TRUE(subscriber.WaitFor([](const auto& m) { return ReadsIn(m) >= 10; }, 10s));
    EXPECT_EQ(ExpectContinuous(subscriber.Messages()), 10u);
}

// A broker that takes packets of at most 20000 bytes: it says so over MQTT 5, and the batches
// stay below it (500 reads would be about 55 KB).
TEST(CliMqtt, BatchesFitTheBrokersPacketLimit) {
    TempDir dir;
    Broker broker(dir.path(), {.maxPacketSize = 20000});
    ASSERT_TRUE(broker.Start());
    Subscriber subscriber(broker.port(), "site/#");
    ASSERT_TRUE(subscriber.WaitSubscribed(10s));
    // 17 tags a report bring reads faster than small batches would need, so the batches grow until
    // the packet limit is what ends them.
    Reader reader(17);
    const CliResult r = RunCli(With(
        reader.Args(), {"--mqtt", "mqtt://127.0.0.1:" + std::to_string(broker.port()) + "/site",
                        "inventory", "--duration", "2"}));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const uint64_t reads = SummaryReads(r.err);
    // Two seconds at about 8500 reads a second would give 17000; the bound asks for enough to fill
    // several batches at some 110 bytes a read.
    ASSERT_GT(reads, 2000u) << r.err;
    ASSERT_TRUE(subscriber.WaitFor([&](const auto& m) { return ReadsIn(m) >= reads; }, 20s))
        << ReadsIn(subscriber.Messages()) << " of " << reads << "\n"
        << r.err;
    const auto messages = subscriber.Messages();
    EXPECT_EQ(ExpectContinuous(messages), reads);
    size_t largest = 0;
    // Only the payload is measured. Topic and header come on top of it in the packet, so the
    // payload has to stay under the limit with some room.
    for (const auto& m : messages) {
        if (m.topic == "site/dock4/reads") largest = std::max(largest, m.payload.size());
    }
    EXPECT_LE(largest, 20000u);
    // At about 110 bytes a read, 20000 bytes hold some 180 reads. A program that simply used tiny
    // batches would pass the upper bound but fail here.
    EXPECT_GT(largest, 15000u) << "the batches are bounded by the broker's size, not smaller";
}

// A batch the broker answers with a failure (here: not authorised) is reported and counted as
// not delivered, never sent again.
TEST(CliMqtt, BatchesTheBrokerRefusesAreReportedNotRetried) {
    TempDir dir;
    // Clients may write the status topic and read everything, but not write the reads topic.
    // Connecting and announcing the status thus succeed, and the batches alone are refused.
    Broker broker(dir.path(), {.acl = "topic write site/+/status\ntopic read #\n"});
    ASSERT_TRUE(broker.Start());
    Reader reader;
    const auto start = std::chrono::steady_clock::now();
    const CliResult r = RunCli(With(
        reader.Args(), {"--mqtt", "mqtt://127.0.0.1:" + std::to_string(broker.port()) + "/site",
                        "inventory", "--count", "20"}));
    // Sending a refused batch again and again, or waiting for it to succeed, would overrun this
    // limit.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 15s);
    EXPECT_EQ(r.exitCode, 6) << r.err;
    EXPECT_NE(r.err.find("the broker refused batch 0"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Not authorized"), std::string::npos) << r.err;
    // The count equals --count, so a refusal is charged with all the reads of its batch.
    EXPECT_NE(r.err.find("20 not delivered"), std::string::npos) << r.err;
}

// Closing the terminal or SSH session: the scan ends as with SIGTERM, every read reaches the
// broker, the CSV is finished and the reader is told to stop.
TEST(CliMqtt, HangUpPublishesEveryReadAndFinishesTheCsv) {
    TempDir dir;
    Broker broker(dir.path(), {});
    ASSERT_TRUE(broker.Start());
    Subscriber subscriber(broker.port(), "site/#");
    ASSERT_TRUE(subscriber.WaitSubscribed(10s));
    Reader reader;
    const std::string csv = dir.path() + "/reads.csv";
    // No count or duration is given, so the hang-up is what ends this scan.
    CliProcess cli(With(reader.Args(),
                        {"--mqtt", "mqtt://127.0.0.1:" + std::to_string(broker.port()) + "/site",
                         "--local", "--format", "csv", "--output", csv, "inventory"}));
    // The signal is sent once reads are flowing, so there is work in progress to finish.
    ASSERT_TRUE(subscriber.WaitFor([](const auto& m) { return ReadsIn(m) >= 50; }, 20s));
    cli.Signal(SIGHUP);
    const CliResult r = cli.Finish(20s);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const uint64_t reads = SummaryReads(r.err);
    std::ifstream in(csv);
    // Opening the file fails when nothing exists under the name given to --output.
    ASSERT_TRUE(in) << "the CSV file was not finished";
    size_t rows = 0;
    for (std::string line; std::getline(in, line);)
        ++rows;
    // The extra row is the header line, so 60 reads make 61 rows.
    EXPECT_EQ(rows, reads + 1);
    ASSERT_TRUE(subscriber.WaitFor([&](const auto& m) { return ReadsIn(m) >= reads; }, 10s))
        << ReadsIn(subscriber.Messages()) << " of " << reads << "\n"
        << r.err;
    EXPECT_EQ(ExpectContinuous(subscriber.Messages()), reads);
    // The program ends in an orderly way here, and the status must be "offline" as it is after a
    // normal end.
    EXPECT_EQ(StatusesOf(subscriber.Messages()).back(), "offline");
    EXPECT_TRUE(reader.Stopped());
}

// The client id, keep-alive and batch size given reach the broker, which sees an MQTT 5 client.
TEST(CliMqtt, ClientSettingsReachTheBroker) {
    TempDir dir;
    Broker broker(dir.path(), {});
    ASSERT_TRUE(broker.Start());
    Subscriber subscriber(broker.port(), "site/#");
    ASSERT_TRUE(subscriber.WaitSubscribed(10s));
    Reader reader;
    // 40 reads in batches of at most 7 need at least 6 batches, so the sequence check covers
    // several of them.
    const CliResult r = RunCli(With(
        reader.Args(), {"--mqtt", "mqtt://127.0.0.1:" + std::to_string(broker.port()) + "/site",
                        "--mqtt-client-id", "dock4-scanner", "--mqtt-keepalive", "7",
                        "--mqtt-batch-reads", "7", "inventory", "--count", "40"}));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_TRUE(subscriber.WaitFor([](const auto& m) { return ReadsIn(m) >= 40; }, 10s));
    EXPECT_EQ(ExpectContinuous(subscriber.Messages()), 40u);
    for (const auto& m : subscriber.Messages()) {
        if (m.topic == "site/dock4/reads") {
            EXPECT_LE(json::parse(m.payload)["reads"].size(), 7u);
        }
    }
    // In the broker's log line p is the protocol version, c the clean start flag and k the
    // keep-alive in seconds, so k7 is the value given above.
    EXPECT_NE(broker.Log().find("as dock4-scanner (p5, c1, k7)"), std::string::npos)
        << broker.Log();
}

// A broker that asks for a client certificate takes the one given, and a client without one is
// told why it cannot connect.
TEST(CliMqtt, MutualTlsWithAClientCertificate) {
    TempDir dir;
    // The demand for a certificate applies to the TLS listener; the subscriber connects to the
    // plain one without any.
    Broker broker(dir.path(), {.tls = true, .clientCertificates = true});
    ASSERT_TRUE(broker.Start());
    Subscriber subscriber(broker.port(), "site/#");
    ASSERT_TRUE(subscriber.WaitSubscribed(10s));
    Reader reader;
    const std::string url = "mqtts://127.0.0.1:" + std::to_string(broker.tlsPort()) + "/site";
    CliResult r =
        RunCli(With(reader.Args(), {"--mqtt", url, "--mqtt-ca", broker.CaFile(), "--mqtt-cert",
                                    broker.ClientCertificate(), "--mqtt-key", broker.ClientKey(),
                                    "inventory", "--count", "20"}));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_TRUE(subscriber.WaitFor([](const auto& m) { return ReadsIn(m) >= 20; }, 10s));
    EXPECT_EQ(ExpectContinuous(subscriber.Messages()), 20u);

    // The CA is given but no client certificate, so the broker's own certificate is accepted and
    // the refusal comes from the broker's side. The program must pass on that reason.
    r = RunCli(With(reader.Args(), {"--mqtt", url, "--mqtt-ca", broker.CaFile(), "--mqtt-wait",
                                    "0.2", "inventory", "--duration", "1.5"}));
    EXPECT_EQ(r.exitCode, 6) << r.err;
    EXPECT_NE(r.err.find("cannot reach the broker"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("certificate required"), std::string::npos) << r.err;
}

// A broker that speaks MQTT 3.1.1 only: in front of the test's broker, it answers a CONNECT of
// protocol level 5 with the 3.1.1 refusal "unacceptable protocol version" and passes any other
// connection through.
class Mqtt311Only {
  public:
    explicit Mqtt311Only(uint16_t brokerPort) : brokerPort_(brokerPort) {
        // SOCK_CLOEXEC keeps programs the test starts from inheriting the socket, which would hold
        // it open after this object closes it.
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        // Binding to port 0 lets the system choose, and getsockname tells which port it chose. The
        // thread starts last, when the listener is ready.
        port_ = ntohs(address.sin_port);
        ::listen(listener_, 4);
        thread_ = std::thread([this] { Serve(); });
    }
    ~Mqtt311Only() {
        // Serve and Forward look at the flag between polls of 100 ms, so they end by themselves.
        // The listener is closed after the join because the thread uses it until then.
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }
    uint16_t port() const { return port_; }
    int refusedV5() const { return refusedV5_.load(); }

  private:
    // Also true when the other side has closed the connection or an error is pending; the read
    // that follows then reports it.
    bool Readable(int fd, int timeoutMs) const {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, timeoutMs) > 0;
    }
    // Takes one connection at a time: while Forward runs, further clients wait in the listen
    // queue.
    void Serve() {
        while (!stop_) {
            if (!Readable(listener_, 100)) continue;
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            // The CONNECT's first bytes: fixed header, remaining length, "\0\4MQTT", level.
            std::string head;
            char byte;
            // Reads byte by byte up to 12 bytes, which reach the level even with the longest
            // remaining length of four bytes. What was read is kept, because Forward must send it
            // to the broker first.
            while (head.size() < 12 && Readable(client, 2000) && ::read(client, &byte, 1) == 1)
                head += byte;
            // The remaining length takes one to four bytes, and a set top bit means that another
            // follows. at ends on the last of them.
            size_t at = 1;
            while (at < head.size() && (head[at] & 0x80) != 0)
                ++at;
            // Past the last length byte come two bytes of name length and the four of "MQTT". With
            // a one-byte length the level is at index 8, with two bytes at 9.
            const size_t level = at + 1 + 6;
            if (level < head.size() && head[level] == 5) {
                ++refusedV5_;
                // A CONNACK of two bytes: no flags, then return code 1, the refusal of the
                // protocol version.
                const char refusal[] = {0x20, 0x02, 0x00, 0x01};
                (void)!::write(client, refusal, sizeof refusal);
            } else {
                Forward(client, head);
            }
            ::close(client);
        }
    }
    // Relays bytes both ways between the client and the real broker until one side closes, a write
    // falls short or the object is stopped.
    void Forward(int client, const std::string& head) {
        const int broker = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(brokerPort_);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The bytes taken while looking for the level go out first, so the broker sees the CONNECT
        // whole.
        if (::connect(broker, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::write(broker, head.data(), head.size()) == static_cast<ssize_t>(head.size())) {
            while (!stop_) {
                pollfd p[2] = {{client, POLLIN, 0}, {broker, POLLIN, 0}};
                // A timeout leads back to the test of stop_, so an idle connection does not hold
                // up the destructor.
                if (::poll(p, 2, 100) <= 0) continue;
                char buffer[65536];
                bool open = true;
                for (int i = 0; i < 2 && open; ++i) {
                    if (p[i].revents == 0) continue;
                    const ssize_t n = ::read(p[i].fd, buffer, sizeof buffer);
                    // Index 1 - i is the opposite side. A read of 0 means that this side closed,
                    // and ends the relay for both.
                    open = n > 0 && ::write(p[1 - i].fd, buffer, static_cast<size_t>(n)) == n;
                }
                if (!open) break;
            }
        }
        ::close(broker);
    }

    uint16_t brokerPort_;
    uint16_t port_ = 0;
    int listener_ = -1;
    // Set by the test's thread and read by the serving one, hence atomic; the count below crosses
    // threads the other way.
    std::atomic<bool> stop_{false};
    std::atomic<int> refusedV5_{0};
    std::thread thread_;
};

TEST(CliMqtt, ABrokerBeforeMqtt5IsSpokenTo311) {
    TempDir dir;
    Broker broker(dir.path(), {});
    ASSERT_TRUE(broker.Start());
    Subscriber subscriber(broker.port(), "site/#");
    ASSERT_TRUE(subscriber.WaitSubscribed(10s));
    // Only the program goes through the relay; the subscriber talks to the broker directly and so
    // is not counted as a refusal.
    Mqtt311Only old(broker.port());
    Reader reader;
    const CliResult r = RunCli(
        With(reader.Args(), {"--mqtt", "mqtt://127.0.0.1:" + std::to_string(old.port()) + "/site",
                             "inventory", "--count", "20"}));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Exactly one refusal: the program tries MQTT 5 once, takes the hint and does not go back to
    // it.
    EXPECT_EQ(old.refusedV5(), 1);
    ASSERT_TRUE(subscriber.WaitFor([](const auto& m) { return ReadsIn(m) >= 20; }, 10s));
    EXPECT_EQ(ExpectContinuous(subscriber.Messages()), 20u);
    // The broker's log names MQTT 3.1.1 "p2" (and 5 "p5").
    EXPECT_NE(broker.Log().find("(p2, c1, k10)"), std::string::npos) << broker.Log();
}

// Past the bound the oldest reads go; the first batch after the broker's return says how many,
// and the newest reads follow in order.
TEST(CliMqtt, PublisherDropsTheOldestPastItsBoundAndSaysSo) {
    TempDir dir;
    // Created but not started: its port is already known, so the publisher can be pointed at a
    // broker that is still away.
    Broker broker(dir.path(), {});
    MqttSettings settings;
    settings.port = broker.port();
    settings.host = "127.0.0.1";
    settings.prefix = "site";
    settings.reader = "dock4";
    settings.maxBuffered = 100;
    // Notes come from the caller's thread (the drops) and the network thread (the broker away).
    std::mutex notesMutex;
    std::vector<std::string> notes;
    settings.note = [&](const std::string& note) {
        std::lock_guard lock(notesMutex);
        notes.push_back(note);
    };
    // Declared after the notes and their mutex, so it is destroyed before them and its network
    // thread cannot call the note function on something gone.
    MqttPublisher publisher(settings);
    std::string error;
    ASSERT_TRUE(publisher.Start(&error)) << error;
    // Reads 0 to 249 meet a bound of 100, so 0 to 149 are dropped and 150 to 249 stay.
    for (int i = 0; i < 250; ++i)
        publisher.Add(json{{"n", i}}.dump());
    {
        // The network thread may be adding a note at this moment, so the search holds the lock as
        // well.
        std::lock_guard lock(notesMutex);
        EXPECT_NE(std::find_if(notes.begin(), notes.end(),
                               [](const std::string& note) {
                                   return note.find("dropped") != std::string::npos;
                               }),
                  notes.end());
    }

    ASSERT_TRUE(broker.Start());
    Subscriber subscriber(broker.port(), "site/dock4/reads");
    ASSERT_TRUE(subscriber.WaitSubscribed(10s));
    // Stop ends once the last batch is acknowledged, not at its time limit (an acknowledgement
    // that comes before publish returns must wake it too).
    const auto stopping = std::chrono::steady_clock::now();
    // 0 means that nothing was left undelivered. The refusal text is optional, so an empty one
    // stands in when the failure has another cause.
    EXPECT_EQ(publisher.Stop(20s), 0u) << publisher.Refused().value_or("");
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, 10s);
    ASSERT_TRUE(subscriber.WaitFor([](const auto& m) { return ReadsIn(m) >= 100; }, 10s));
    const auto messages = subscriber.Messages();
    const json first = json::parse(messages.front().payload);
    // Dropped reads leave no gap in the batch numbers; the first batch is still 0 and carries the
    // loss in its own field.
    EXPECT_EQ(first["seq"], 0);
    EXPECT_EQ(first["dropped"], 150);
    // The oldest read kept is 250 - 100 = 150. Counting on from there across batches shows that
    // the rest came complete and in order, and ends at 250.
    int next = 150;
    for (const auto& m : messages) {
        const json batch = json::parse(m.payload);
        for (const json& read : batch["reads"])
            EXPECT_EQ(read["n"], next++);
    }
    EXPECT_EQ(next, 250);
    // The publisher's own total must agree with what the batch told the subscriber.
    EXPECT_EQ(publisher.DroppedReads(), 150u);
}

}  // namespace
}  // namespace quorvan::cli::test
