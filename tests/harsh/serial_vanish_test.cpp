// A simulated serial reader whose line vanishes and comes back, as a USB serial adapter pulled
// out and plugged in again: the host's open descriptor fails, the device name is gone for a
// while, and then a new line reaches the same reader through a path that stays the same.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

#include "kestavi/kestavi.h"
#include "link_support.h"
#include "readersim/as3992_reader.h"
#include "readersim/indy_reader.h"
#include "readersim/pty_line.h"
#include "support/stdout_capture.h"
#include "tcp/tcp_support.h"

namespace {

constexpr int kPort = 11;
constexpr uint8_t kUserBank = 3;
constexpr auto kClockSlack = 100ms;

// readlink adds no terminating zero, so the string is built from the count it returns. A path that
// is missing or is no symbolic link gives an empty string, and a target over 255 bytes is cut.
std::string LinkTarget(const std::string& link) {
    char target[256] = {};
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
}

// lstat looks at the link itself, so a link whose target is gone would still exist here: the test
// wants the name removed, not merely dangling.
bool Exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

class SerialVanish : public ::testing::Test {
  protected:
    void TearDown() override { as3992_disConnect(); }
    bool Connect() { return ConnectSerial(Chip::kAs3992, kPort, line_.StablePath()); }
    SelectParams FirstTag() {
        return reader_.WithTags([](auto& tags) { return SelectByEpc(tags.tags().front()); });
    }

    // The line is built on the reader, so the reader is declared first: members are destroyed in
    // reverse, and the line ends while its reader still lives.
    readersim::As3992Reader reader_{readersim::TagPopulation::Demo(3)};
    readersim::PtyLine line_{reader_};
};

TEST_F(SerialVanish, GoneForTheTimeThenTheSamePathReachesTheSameReader) {
    EXPECT_EQ(LinkTarget(line_.StablePath()), line_.path());
    ASSERT_TRUE(Connect());
    ASSERT_EQ(as3992_select(FirstTag()), 1);
    const uint16_t mark[2] = {0xC0DE, 0x0042};
    ASSERT_EQ(as3992_write(kUserBank, 0, 2, mark, 0), 0);
    char device[256] = {};
    EXPECT_EQ(kestavi_serialPortDevice(kPort, device, sizeof device), 1);

    // Taken before the line goes, so that the time measured below covers the whole outage; less
    // the slack, the bound is 1900 ms.
    const auto start = Clock::now();
    line_.VanishFor(2s);
    ASSERT_TRUE(line_.WaitPresent(2s, false));
    EXPECT_FALSE(Exists(line_.StablePath()));
    EXPECT_EQ(kestavi_serialPortDevice(kPort, device, sizeof device), 0);
    TagReport out{};
    EXPECT_EQ(as3992_read(kUserBank, 0, 2, 0, &out), 0xFF) << "nothing comes from a gone line";
    as3992_disConnect();
    {
        StdoutCapture quiet;
        EXPECT_FALSE(Connect()) << "no device to open";
    }

    ASSERT_TRUE(line_.WaitPresent(5s));
    EXPECT_GE(MillisecondsSince(start), (2s - kClockSlack).count());
    EXPECT_EQ(LinkTarget(line_.StablePath()), line_.path());
    EXPECT_EQ(line_.Vanishes(), 1u);
    ASSERT_TRUE(Connect());
    ASSERT_EQ(as3992_select(FirstTag()), 1);
    // The words written before the outage come back over a new connection, so the reader kept its
    // memory. The high byte of a word comes first: 0xC0DE reads as C0 DE.
    ASSERT_EQ(as3992_read(kUserBank, 0, 2, 0, &out), 0);
    EXPECT_EQ(Bytes(out.data, out.data + out.length), (Bytes{0xC0, 0xDE, 0x00, 0x42}));
}

// The kernel hangs the host's terminal up, as when a USB serial adapter is unplugged: reads find
// the end of the file and writes fail with EIO.
TEST_F(SerialVanish, AnOpenDescriptorIsHungUpOnceTheLineIsGone) {
    // O_NOCTTY keeps this terminal from becoming the controlling one of the test process, where a
    // hangup would raise SIGHUP; O_NONBLOCK keeps the read below from waiting.
    const int fd = ::open(line_.StablePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    line_.VanishFor(300ms);
    ASSERT_TRUE(line_.WaitPresent(2s, false));
    pollfd p{fd, POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 1000), 1);
    // poll reports POLLHUP whether or not it was requested, so asking for POLLIN is enough.
    EXPECT_NE(p.revents & POLLHUP, 0);
    uint8_t byte = 0x05;
    EXPECT_EQ(::read(fd, &byte, 1), 0);
    errno = 0;
    EXPECT_EQ(::write(fd, &byte, 1), -1);
    EXPECT_EQ(errno, EIO);
    ::close(fd);
    EXPECT_TRUE(line_.WaitPresent(5s));
}

TEST_F(SerialVanish, AContinuousInventoryEndsAndTheReaderStopsStreaming) {
    ASSERT_TRUE(Connect());
    g_tags.Clear();
    std::thread worker([] {
        TagReport scratch{};
        as3992_inventory(&scratch, RecordTags);
    });
    // Five callbacks show that the stream is running before the line is cut.
    ASSERT_TRUE(g_tags.WaitForCalls(5, 5s));
    line_.VanishFor(300ms);
    // Nothing here tells the inventory to stop, so the join returns once the lost line itself has
    // ended the call.
    worker.join();
    EXPECT_FALSE(reader_.Streaming());
    ASSERT_TRUE(line_.WaitPresent(5s));
    EXPECT_FALSE(reader_.Streaming()) << "a reader back from an outage does not resume a stream";
    as3992_disConnect();
    ASSERT_TRUE(Connect());
    TagReport scratch{};
    EXPECT_GT(as3992_inventoryOnce(&scratch, RecordTags), 0);
}

TEST(SerialVanishPlanned, AnR2000LineComesAndGoesAndIsFoundAgain) {
    readersim::IndyReader reader(readersim::TagPopulation::Demo(3));
    readersim::PtyLine line(reader);
    line.SetOutages({.after = 300ms, .downFor = 300ms});
    for (int outage = 1; outage <= 2; ++outage) {
        ASSERT_TRUE(line.WaitPresent(5s, false)) << outage;
        ASSERT_TRUE(line.WaitPresent(5s)) << outage;
    }
    // The plan may be switched off in the middle of an outage, hence the wait for the line before
    // connecting.
    line.SetOutages({});
    ASSERT_TRUE(line.WaitPresent(5s));
    // A lower bound, since a third outage may begin before the plan is off.
    EXPECT_GE(line.Vanishes(), 2u);
    StdoutCapture quiet;
    ASSERT_TRUE(ConnectSerial(Chip::kR2000, kPort, line.StablePath()));
    EXPECT_EQ(indy_disConnnect(), 1);
}

}  // namespace
