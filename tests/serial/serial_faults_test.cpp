// Faults of the serial link against raw peers: a line someone else holds, a reader that never stops
// sending, a peer that stops reading, and a port closed under a reading thread.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "kestavi/kestavi.h"
#include "raw_pty.h"

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kPort = 23;
constexpr uid_t kNobody = 65534;

// An AS3992 answer frame: start, -, length, command + 1, payload, checksum.
Bytes AnswerFrame(uint8_t command, const Bytes& payload) {
    Bytes frame;
    frame.reserve(payload.size() + 5);
    frame.assign(
        {0x02, 0x00, static_cast<uint8_t>(payload.size() + 5), static_cast<uint8_t>(command + 1)});
    frame.insert(frame.end(), payload.begin(), payload.end());
    uint8_t sum = 0;
    for (uint8_t b : frame)
        sum ^= b;
    frame.push_back(sum);
    return frame;
}

class SerialFaults : public ::testing::Test {
  protected:
    void SetUp() override { setenv(variable_.c_str(), pty_.path().c_str(), 1); }
    void TearDown() override {
        as3992_disConnect();
        unsetenv(variable_.c_str());
    }
    intptr_t Open() {
        intptr_t handle = -1;
        EXPECT_EQ(RFID_RadioOpen(kPort, 115200, &handle, 0), 1);
        return handle;
    }

    // Answers the first request with answer, then sends report frames without end until stopped.
    void StreamAfterAnswer(const Bytes& answer) {
        streamer_ = std::thread([this, answer] {
            pty_.Take(5s);
            pty_.Send(answer);
            const Bytes report = AnswerFrame(0x05, Bytes(14, 0x30));
            while (!stop_) {
                pty_.Send(report);
                std::this_thread::sleep_for(1ms);
            }
        });
    }
    void StopStream() {
        stop_ = true;
        if (streamer_.joinable()) streamer_.join();
    }
    // Runs call on its own thread; a call that does not return within limit fails the test,
    // after the stream stopped so that it can end.
    template <typename F>
    auto Bounded(F call, std::chrono::seconds limit) {
        auto result = std::async(std::launch::async, call);
        const bool returned = result.wait_for(limit) == std::future_status::ready;
        StopStream();
        EXPECT_TRUE(returned) << "the call held its thread while the reader kept sending";
        return result.get();
    }

    const std::string variable_ = "KESTAVI_COM" + std::to_string(kPort);
    RawPty pty_;
    std::atomic<bool> stop_{false};
    std::thread streamer_;
};

// Another holder of the line (here the test's own holder of the terminal) keeps the exclusive
// flag alive; root skips its check, so the reopen runs as an ordinary user.
TEST_F(SerialFaults, OrdinaryUserOpensThePortAgainAfterAClose) {
    ASSERT_EQ(::chmod(pty_.path().c_str(), 0666), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
            ::_exit(10);
        intptr_t handle = -1;
        if (RFID_RadioOpen(kPort, 115200, &handle, 0) != 1) ::_exit(11);
        if (as3992_disConnect() != 1) ::_exit(12);
        if (RFID_RadioOpen(kPort, 115200, &handle, 0) != 1) ::_exit(13);
        as3992_disConnect();
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10 could not drop to nobody, 11 first open failed, "
                                         "12 close failed, 13 the reopen was refused";
}

TEST_F(SerialFaults, ReadEndsWhileTheReaderKeepsSending) {
    Open();
    // 127 words: 261 bytes, whose length byte says 5.
    Bytes words(254);
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = static_cast<uint8_t>(i);
    Bytes payload{0x00, 127};
    payload.insert(payload.end(), words.begin(), words.end());
    StreamAfterAnswer(AnswerFrame(0x09, payload));
    TagReport out{};
    const auto start = Clock::now();
    const int32_t result = Bounded([&] { return as3992_read(3, 0, 127, 0, &out); }, 10s);
    EXPECT_LT(Clock::now() - start, 6s);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Bytes(out.data, out.data + out.length), words) << "the whole answer, intact";
}

TEST_F(SerialFaults, BankInventoryEndsWhileTheReaderKeepsSending) {
    Open();
    StreamAfterAnswer(AnswerFrame(0x25, {2, 0xAA, 0xBB, 4, 1, 2, 3, 4}));
    BankReport report{};
    EXPECT_EQ(Bounded([&] { return as3992_callInventoryBank(2, 0, 2, &report); }, 10s), 1);
    EXPECT_EQ(Bytes(report.epc, report.epc + report.epcLength), (Bytes{0xAA, 0xBB}));
    EXPECT_EQ(Bytes(report.bank, report.bank + report.bankLength), (Bytes{1, 2, 3, 4}));
}

// Twelve equal bytes carry a sound checksum: a line that repeats them is no read answer.
TEST_F(SerialFaults, LineNoiseIsNoReadAnswer) {
    Open();
    streamer_ = std::thread([this] {
        pty_.Take(5s);
        while (!stop_) {
            pty_.Send(Bytes(12, 0x55));
            std::this_thread::sleep_for(100ms);
        }
    });
    TagReport out{};
    EXPECT_EQ(Bounded([&] { return as3992_read(1, 2, 2, 0, &out); }, 10s), 0xFE);
    EXPECT_EQ(out.length, 0) << "nothing taken from the noise";
}

// The late answer of an earlier command arrives ahead of the read answer.
TEST_F(SerialFaults, StaleAnswerIsNotTakenForTheReadAnswer) {
    Open();
    streamer_ = std::thread([this] {
        pty_.Take(5s);
        Bytes both = AnswerFrame(0x0B, {0x00});
        const Bytes read = AnswerFrame(0x09, {0x00, 0x02, 0xD0, 0xD1, 0xD2, 0xD3});
        both.insert(both.end(), read.begin(), read.end());
        pty_.Send(both);
    });
    TagReport out{};
    EXPECT_EQ(Bounded([&] { return as3992_read(1, 2, 2, 0, &out); }, 10s), 0xFE);
    EXPECT_EQ(out.length, 0);
}

TEST_F(SerialFaults, RequestsWhoseLengthCannotBeCarriedAreRefused) {
    Open();
    const std::vector<uint16_t> words(122, 0x1234);
    TagReport out{};
    EXPECT_EQ(as3992_write(3, 0, 122, words.data(), 0), 0xFF);
    EXPECT_EQ(as3992_read(3, 0, 128, 0, &out), 0xFF);
    EXPECT_TRUE(pty_.Take(300ms).empty()) << "nothing was sent";
    // The largest write still goes out, its length byte whole.
    EXPECT_EQ(as3992_write(3, 0, 121, words.data(), 0), 0xFF);  // no answer
    const Bytes request = pty_.Take(1s);
    ASSERT_EQ(request.size(), 12u + 2 * 121);
    EXPECT_EQ(request[2], request.size());
}

// A peer that stops reading fills the terminal; a packet that then goes out only in part is a
// failure, not a packet "written".
TEST_F(SerialFaults, WriteCutShortIsAFailure) {
    Open();
    constexpr size_t kPacketBytes = 8;
    size_t whole = 0;  // calls that reported their packet written
    size_t failed = 0;
    // Until the terminal takes no more; the packet that meets the limit goes out in part.
    while (indy_abort() == 1)
        ++whole;
    ++failed;
    const size_t drained = pty_.Take(100ms).size();
    EXPECT_GE(drained, kPacketBytes * whole) << "a call reported bytes written that never came";
    EXPECT_LE(drained, kPacketBytes * (whole + failed));
}

// An adapter pulled mid-inventory: the inventory ends, the library knows the link is lost, and an
// inventory asked again (as a scan loop does, back to back) neither spins nor hangs.
TEST_F(SerialFaults, VanishedDeviceIsALostLinkUntilTheNextOpen) {
    Open();
    EXPECT_EQ(kestavi_serialLinkLost(), 0);
    streamer_ = std::thread([this] {
        pty_.Take(5s);
        for (int i = 0; i < 3; ++i)
            pty_.Send(AnswerFrame(0x05, Bytes(14, 0x30)));
        pty_.Vanish();
    });
    const auto start = Clock::now();
    EXPECT_EQ(Bounded([] { return as3992_inventory(nullptr, nullptr); }, 10s), 0);
    EXPECT_LT(Clock::now() - start, 3s);
    EXPECT_EQ(kestavi_serialLinkLost(), 1);

    struct Case {
        const char* name;
        int32_t (*inventory)(TagReport*, InventoryCallback);
    };
    for (const Case& c : {Case{"as3992_inventory", as3992_inventory},
                          Case{"as3992_inventoryOnce", as3992_inventoryOnce},
                          Case{"indy_inventory", indy_inventory}}) {
        constexpr int kCalls = 5;
        const auto loopStart = Clock::now();
        for (int i = 0; i < kCalls; ++i)
            EXPECT_EQ(c.inventory(nullptr, nullptr), 0) << c.name;
        const auto elapsed = Clock::now() - loopStart;
        EXPECT_GE(elapsed, kCalls * 90ms) << c.name << ": calls back to back spin";
        EXPECT_LT(elapsed, kCalls * 1s) << c.name << ": a call waits for what will never come";
    }
    TagReport out{};
    EXPECT_EQ(as3992_read(1, 2, 2, 0, &out), 0xFF);
    EXPECT_EQ(as3992_Reset(), 0);
    as3992_disConnect();
    EXPECT_EQ(kestavi_serialLinkLost(), 1) << "a disconnect does not forget the loss";

    RawPty next;
    setenv(variable_.c_str(), next.path().c_str(), 1);
    Open();
    EXPECT_EQ(kestavi_serialLinkLost(), 0);
}

// A device that vanished is found by whatever touches it first, a write included, and by the
// look of kestavi_serialLinkLost itself on an idle line.
TEST_F(SerialFaults, AVanishedDeviceIsFoundWithoutAnExchange) {
    Open();
    pty_.Vanish();
    EXPECT_EQ(as3992_stop_inventory(), 1);  // only writes
    EXPECT_EQ(kestavi_serialLinkLost(), 1);

    RawPty next;
    setenv(variable_.c_str(), next.path().c_str(), 1);
    Open();
    EXPECT_EQ(kestavi_serialLinkLost(), 0) << "an idle line that is there";
    next.Vanish();
    EXPECT_EQ(kestavi_serialLinkLost(), 1) << "an idle line that went away";
}

// The port is opened by a link (as /dev/serial/by-id names an adapter) that disappears with the
// device; silence alone is no lost link.
TEST_F(SerialFaults, DeviceNodeRemovedIsALostLink) {
    const std::string link = ::testing::TempDir() + "kestavi-port-" + std::to_string(::getpid());
    ::unlink(link.c_str());
    ASSERT_EQ(::symlink(pty_.path().c_str(), link.c_str()), 0);
    setenv(variable_.c_str(), link.c_str(), 1);
    Open();
    EXPECT_EQ(as3992_inventoryOnce(nullptr, nullptr), 0);
    EXPECT_EQ(kestavi_serialLinkLost(), 0) << "a silent reader";
    ASSERT_EQ(::unlink(link.c_str()), 0);
    EXPECT_EQ(as3992_inventoryOnce(nullptr, nullptr), 0);
    EXPECT_EQ(kestavi_serialLinkLost(), 1);
}

// A port closed while another thread reads it: the descriptor's number, handed out again, is
// not read by that thread.
TEST_F(SerialFaults, CloseUnderAReadingThreadLeavesAReusedDescriptorAlone) {
    const intptr_t handle = Open();
    std::thread peer([this] {
        pty_.Take(5s);
        // A report header announcing 255 bytes, then its body a byte at a time.
        pty_.Send({0x02, 0x00, 0xFF, 0x06});
        while (!stop_) {
            pty_.Send({0x00});
            std::this_thread::sleep_for(5ms);
        }
    });
    std::thread inventory([] { as3992_inventory(nullptr, nullptr); });
    std::this_thread::sleep_for(200ms);  // inside the body read
    ASSERT_EQ(as3992_disConnect(), 1);
    // Pipes until one reuses the port's number (the lowest free one).
    std::vector<int> pipes;
    int reused[2] = {-1, -1};
    for (int i = 0; i < 4 && reused[0] != handle; ++i) {
        int p[2];
        ASSERT_EQ(::pipe(p), 0);
        pipes.insert(pipes.end(), {p[0], p[1]});
        if (p[0] == handle) reused[0] = p[0], reused[1] = p[1];
    }
    if (reused[0] == handle) {
        ASSERT_EQ(::write(reused[1], "XXXX", 4), 4);
        std::this_thread::sleep_for(300ms);
        int left = 0;
        ::ioctl(reused[0], FIONREAD, &left);
        EXPECT_EQ(left, 4) << "the inventory thread read a descriptor that is no longer the port";
    }
    stop_ = true;
    inventory.join();
    peer.join();
    for (int fd : pipes)
        ::close(fd);
}

}  // namespace
