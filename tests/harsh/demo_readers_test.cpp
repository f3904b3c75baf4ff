// The library against the demonstration readers a program hosts: each of the four answers a
// connect with its identity and an inventory with tags of its field, again after reconnecting.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>

#include "kestavi/kestavi.h"
#include "readersim/demo_readers.h"
#include "readersim/tags.h"
#include "tcp/tcp_support.h"

namespace {

constexpr int kReconnects = 3;

std::set<Bytes> DistinctTags() {
    std::set<Bytes> seen;
    for (const TagReport& r : g_tags.Items())
        seen.insert(Bytes(r.data, r.data + r.length));
    return seen;
}

class DemoReadersTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_tags.Clear();
        g_notes.Clear();
    }
    readersim::DemoReaders demo_{{.clientPort = 0, .servicePort = FreeLoopbackPort()}};
};

TEST(DemoField, TagsOfKnownMakersWithMostlyNinetySixBitEpcs) {
    // Mask designers of the tag access dialog's vendor table, either of a maker's two numbers.
    const std::set<uint16_t> known{0x001, 0x002, 0x003, 0x004, 0x005, 0x006, 0x007,
                                   0x009, 0x00B, 0x00C, 0x00D, 0x00E, 0x00F, 0x010,
                                   0x011, 0x012, 0x01B, 0x020, 0x022, 0x023};
    const auto field = readersim::TagPopulation::Field(40, 7);
    std::set<uint16_t> makers;
    std::set<Bytes> epcs;
    size_t ninetySix = 0;
    for (const auto& tag : field.tags()) {
        const auto& tid = tag.banks[readersim::kTid];
        ASSERT_GE(tid.size(), 4u);
        EXPECT_EQ(tid[0], 0xE2);
        const uint16_t designer = static_cast<uint16_t>(tid[1] << 4 | tid[2] >> 4);
        EXPECT_TRUE(known.count(designer & 0x7FF)) << std::hex << designer;
        makers.insert(designer & 0x7FF);
        epcs.insert(tag.Epc());
        ninetySix += tag.Epc().size() == 12 ? 1 : 0;
    }
    EXPECT_EQ(epcs.size(), 40u) << "every EPC distinct";
    EXPECT_GE(makers.size(), 5u);
    EXPECT_GT(ninetySix, 40u / 2);
    EXPECT_LT(ninetySix, 40u);
}

TEST_F(DemoReadersTest, SerialAs3992AnswersAfterEveryReconnect) {
    demo_.ExportPorts();
    for (int round = 0; round < kReconnects; ++round) {
        ReaderInfo info{};
        info.portNumber = 1;
        info.baudRate = 115200;
        ASSERT_EQ(as3992_connect(&info), 1) << "connect " << round;
        EXPECT_GT(std::string(info.hardwareVersion, strnlen(info.hardwareVersion, 40)).size(), 0u);
        EXPECT_GT(std::string(info.softwareVersion, strnlen(info.softwareVersion, 40)).size(), 0u);
        TagReport scratch{};
        EXPECT_GT(as3992_inventoryOnce(&scratch, RecordTags), 0);
        // A short continuous run, stopped from another thread as the program does. The count
        // is cumulative, and a stop sent before the run's start frame would never be seen.
        std::thread stopper([target = g_tags.Calls() + 20] {
            g_tags.WaitForCalls(target);
            as3992_stop_inventory();
        });
        EXPECT_EQ(as3992_inventory(&scratch, RecordTags), 0);
        stopper.join();
        EXPECT_EQ(as3992_disConnect(), 1);
    }
    // Tags come and go and their signals vary from read to read.
    std::set<int32_t> signals;
    for (const TagReport& r : g_tags.Items())
        signals.insert(r.signal);
    EXPECT_GT(DistinctTags().size(), 5u);
    EXPECT_GT(signals.size(), 3u);
    EXPECT_TRUE(DistinctTags().count(readersim::MakeLocateTag({}).PcEpc())) << "the locate tag";
}

TEST_F(DemoReadersTest, SerialR2000GivesItsSerialNumberAndTags) {
    demo_.ExportPorts();
    for (int round = 0; round < kReconnects; ++round) {
        ReaderInfo info{};
        info.portNumber = 2;
        info.baudRate = 115200;
        ASSERT_EQ(indy_connect(&info), 1) << "connect " << round;
        EXPECT_NE(info.serialNumber[0], 0);
        TagReport scratch{};
        EXPECT_EQ(indy_inventory(&scratch, RecordTags), 0);
        EXPECT_EQ(indy_disConnnect(), 1);
    }
    EXPECT_GT(DistinctTags().size(), 5u);
}

TEST_F(DemoReadersTest, TcpClientReaderListens) {
    ASSERT_NE(demo_.ClientPort(), 0);
    TcpEndpoint endpoint{"127.0.0.1", demo_.ClientPort()};
    for (int round = 0; round < kReconnects; ++round) {
        ASSERT_EQ(as3992Tcp_connect(&endpoint), 1) << "connect " << round;
        char hardware[40] = {}, software[40] = {};
        EXPECT_EQ(as3992Tcp_Getversion(hardware, software), 1);
        EXPECT_NE(hardware[0], 0);
        TagReport scratch{};
        for (int i = 0; i < 5; ++i)
            as3992Tcp_inventoryOnce(&scratch, RecordTags);
        as3992Tcp_disConnect();
    }
    EXPECT_GT(DistinctTags().size(), 5u);
    // A 96-bit EPC fills a TCP report's fixed entry exactly.
    EXPECT_TRUE(DistinctTags().count(readersim::MakeLocateTag({}).PcEpc())) << "the locate tag";
}

TEST_F(DemoReadersTest, ReaderDialsTheServiceAgainAfterItDropsIt) {
    as3992Tcp_SetNotifyCallBack(RecordNote);
    TcpEndpoint endpoint{"127.0.0.1", demo_.ServicePort()};
    for (size_t round = 0; round < 2; ++round) {
        ASSERT_EQ(as3992Tcp_StartService(&endpoint), 1) << "start " << round;
        // The reader dials about once a second while nobody listens.
        ASSERT_TRUE(g_notes.WaitForCalls(round + 1, 5s)) << "round " << round;
        EXPECT_EQ(g_notes.Items().back().serverConnected, 1);
        char hardware[40] = {}, software[40] = {};
        EXPECT_EQ(as3992Tcp_Getversion(hardware, software), 1);
        TagReport scratch{};
        for (int i = 0; i < 5; ++i)
            as3992Tcp_inventoryOnce(&scratch, RecordTags);
        as3992Tcp_StopService();
        const auto start = Clock::now();
        while (demo_.ServiceLinked() && Clock::now() - start < 5s)
            std::this_thread::sleep_for(10ms);
        EXPECT_FALSE(demo_.ServiceLinked());
    }
    EXPECT_GT(DistinctTags().size(), 5u);
    as3992Tcp_SetNotifyCallBack(nullptr);
}

}  // namespace
