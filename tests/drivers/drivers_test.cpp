// The driver family without a reader: the choice of the current driver, the placeholders' traces
// and constants, and the working drivers where no link is needed.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "drivers/uhf.h"
#include "support/stdout_capture.h"

namespace quorvan {
namespace {

// Goes through all fifteen pairs of five chips and three links, each time starting from the same
// base driver. SelectDriver takes the pair from the driver it is given, so storing chip and link
// there is the whole input.
TEST(SelectDriver, PicksTheDriverOfEveryChipAndLink) {
    DriverSet& d = Drivers();
    UHF& start = d.uhf;
    struct Case {
        int32_t chip;
        int32_t link;
        UHF* expected;  // null: the driver it started from stays
    };
    // AS3991 and AS3993 have one driver whatever the link, while R500 and R2000 have one for each
    // link. AS3992 has none for USB, the only null in the table.
    const Case cases[] = {
        {kChipAS3991, kLinkCom, &d.as3991},  {kChipAS3991, kLinkUsb, &d.as3991},
        {kChipAS3991, kLinkTcp, &d.as3991},  {kChipAS3992, kLinkCom, &d.as3992Com},
        {kChipAS3992, kLinkUsb, nullptr},    {kChipAS3992, kLinkTcp, &d.as3992Tcp},
        {kChipAS3993, kLinkCom, &d.as3993},  {kChipAS3993, kLinkUsb, &d.as3993},
        {kChipAS3993, kLinkTcp, &d.as3993},  {kChipR500, kLinkCom, &d.r500Com},
        {kChipR500, kLinkUsb, &d.r500Usb},   {kChipR500, kLinkTcp, &d.r500Tcp},
        {kChipR2000, kLinkCom, &d.r2000Com}, {kChipR2000, kLinkUsb, &d.r2000Usb},
        {kChipR2000, kLinkTcp, &d.r2000Tcp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("chip " + std::to_string(c.chip) + ", link " + std::to_string(c.link));
        // A refused value would leave the pair of the previous case in place and the lookup would
        // test the wrong entry, so the test stops here instead.
        ASSERT_TRUE(start.SetChipType(c.chip));
        ASSERT_TRUE(start.SetLinkType(c.link));
        UHF& chosen = SelectDriver(start);
        EXPECT_EQ(&chosen, c.expected != nullptr ? c.expected : &start);
        // The chosen driver must hold the pair too, even when it is a different object from the
        // one the pair was set on. Later choices start from it.
        EXPECT_EQ(chosen.GetChipType(), c.chip);
        EXPECT_EQ(chosen.GetLinkType(), c.link);
    }
}

// The selection handlers store the new chip or link in the current driver, then choose again:
// the pair travels with the driver object.
TEST(SelectDriver, ThePairTravelsWithTheDriver) {
    DriverSet& d = Drivers();
    UHF* current = &d.uhf;
    // A negative argument leaves that half of the pair as the current driver holds it. `current`
    // is captured by reference, so each call continues from the result of the one before.
    auto choose = [&](int32_t chip, int32_t link) {
        if (chip >= 0) current->SetChipType(chip);
        if (link >= 0) current->SetLinkType(link);
        current = &SelectDriver(*current);
    };
    choose(kChipR500, kLinkCom);
    EXPECT_EQ(current, &d.r500Com);
    // Only the chip is given. The serial link was carried over from the R500 driver, which is what
    // leads to the serial AS3992 driver.
    choose(kChipAS3992, -1);
    EXPECT_EQ(current, &d.as3992Com);
    choose(-1, kLinkUsb);  // no AS3992 driver for USB: the serial one stays, holding chip 1, link 1
    EXPECT_EQ(current, &d.as3992Com);
    EXPECT_EQ(d.as3992Com.GetLinkType(), kLinkUsb);
    // The chip needn't be given again: the serial driver kept AS3992 through the USB choice that
    // found no driver, so changing the link alone is enough.
    choose(-1, kLinkTcp);
    EXPECT_EQ(current, &d.as3992Tcp);
    choose(kChipR2000, -1);
    EXPECT_EQ(current, &d.r2000Tcp);

    // AS3992 with USB chosen while another chip's driver is current keeps that driver too.
    current = &d.r500Usb;
    choose(kChipAS3992, kLinkUsb);
    EXPECT_EQ(current, &d.r500Usb);
    // The pair is stored before the lookup, so the R500 driver now reports chip AS3992.
    // GetChipType tells what was chosen, not which class the driver is.
    EXPECT_EQ(d.r500Usb.GetChipType(), kChipAS3992);
    EXPECT_EQ(d.r500Usb.GetLinkType(), kLinkUsb);
}

TEST(SelectDriver, KeepsTheDriverForAChipOutsideTheTable) {
    // Only a subclass can hold such a chip: SetChipType refuses it.
    struct StrayDriver : UHF {
        // Writes the field directly, since SetChipType accepts only 0 to 4 and would leave the
        // chip unchanged.
        StrayDriver() { ChipType = 7; }
    } stray;
    // The link is a valid one, so only the chip can make the lookup miss.
    stray.SetLinkType(kLinkTcp);
    UHF& chosen = SelectDriver(stray);
    EXPECT_EQ(&chosen, &stray);
    EXPECT_EQ(chosen.GetChipType(), 7);
    EXPECT_EQ(chosen.GetLinkType(), kLinkTcp);
}

TEST(UHF, ChipAndLinkSettersRefuseValuesOutsideTheirRange) {
    // A fresh local object, because the drivers in the shared set may still hold a pair from other
    // tests.
    UHF driver;
    EXPECT_EQ(driver.GetChipType(), 0);
    EXPECT_EQ(driver.GetLinkType(), 0);
    // A chip may be 0 to 4 and a link 0 to 2, so 3 and 4 are taken as a chip but refused as a
    // link.
    struct Case {
        int32_t value;
        bool chipTaken;
        bool linkTaken;
    };
    // The values run on the same driver in sequence. After 2, the refused -1 must leave both at 2;
    // 3 and 4 then move only the chip, 5 leaves it at 4, and 0 resets both.
    const Case cases[] = {{2, true, true},  {-1, false, false}, {3, true, false},
                          {4, true, false}, {5, false, false},  {0, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // Read before the setters run, so that a refused value can be shown to leave the old one
        // in place rather than clamp or clear it.
        const int32_t chipBefore = driver.GetChipType();
        const int32_t linkBefore = driver.GetLinkType();
        EXPECT_EQ(driver.SetChipType(c.value), c.chipTaken);
        EXPECT_EQ(driver.GetChipType(), c.chipTaken ? c.value : chipBefore);
        EXPECT_EQ(driver.SetLinkType(c.value), c.linkTaken);
        EXPECT_EQ(driver.GetLinkType(), c.linkTaken ? c.value : linkBefore);
    }
}

TEST(UHF, EachConstructorPrintsItsLineBaseFirst) {
    struct Case {
        const char* name;
        // A factory rather than a ready object: the constructor has to run inside the loop, where
        // its output is captured.
        std::function<std::unique_ptr<UHF>()> make;
        std::string trace;
    };
    // The expected texts are built up along the inheritance chain, as C++ constructs bases first.
    // R2000 derives from R500, so its text contains the R500 line as well.
    const std::string uhf = "UHF constructor\r\n";
    const std::string as399x = uhf + "AS399x constructor\r\n";
    const std::string r500 = uhf + "R500 constructor\r\n";
    const std::string r2000 = r500 + "R2000 constructor\r\n";
    // The two AS3992 link drivers are expected to print the AS3992 line twice and no line with
    // their own name, unlike the R500 and R2000 link drivers.
    const Case cases[] = {
        {"UHF", [] { return std::make_unique<UHF>(); }, uhf},
        {"AS399x", [] { return std::make_unique<AS399x>(); }, as399x},
        {"AS3991", [] { return std::make_unique<AS3991>(); }, as399x + "AS3991 constructor\r\n"},
        {"AS3992", [] { return std::make_unique<AS3992>(); }, as399x + "AS3992 constructor\r\n"},
        {"AS3993", [] { return std::make_unique<AS3993>(); }, as399x + "AS3993 constructor\r\n"},
        {"AS3992_COM", [] { return std::make_unique<AS3992_COM>(); },
         as399x + "AS3992 constructor\r\nAS3992 constructor\r\n"},
        {"AS3992_TCP", [] { return std::make_unique<AS3992_TCP>(); },
         as399x + "AS3992 constructor\r\nAS3992 constructor\r\n"},
        {"R500", [] { return std::make_unique<R500>(); }, r500},
        {"R500_COM", [] { return std::make_unique<R500_COM>(); },
         r500 + "R500_COM constructor\r\n"},
        {"R500_USB", [] { return std::make_unique<R500_USB>(); },
         r500 + "R500_USB constructor\r\n"},
        {"R500_TCP", [] { return std::make_unique<R500_TCP>(); },
         r500 + "R500_TCP constructor\r\n"},
        {"R2000", [] { return std::make_unique<R2000>(); }, r2000},
        {"R2000_COM", [] { return std::make_unique<R2000_COM>(); },
         r2000 + "R2000_COM constructor\r\n"},
        {"R2000_USB", [] { return std::make_unique<R2000_USB>(); },
         r2000 + "R2000_USB constructor\r\n"},
        {"R2000_TCP", [] { return std::make_unique<R2000_TCP>(); },
         r2000 + "R2000_TCP constructor\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Must start before c.make(), or the constructor lines would be missed. The text is
        // compared while the driver is still alive, so nothing printed on destruction could get
        // into it.
        StdoutCapture capture;
        auto driver = c.make();
        EXPECT_EQ(capture.Text(), c.trace);
    }
}

// Every placeholder runs every operation: the traces appear in call order, the results are the
// base constants, and Connect succeeds although the port named does not exist. Tag operations and
// inventories, which would need a reader, say they are not supported instead of reporting
// success (0).
TEST(Placeholders, TraceTheirOperationsAndReturnTheBaseConstants) {
    DriverSet& d = Drivers();
    struct Case {
        const char* name;
        UHF* driver;
        // An operation may print nothing. The AS399x text has no inventory line at all, and the
        // R2000 texts have no connect line although Connect still returns 1.
        std::string trace;  // of Connect, InventoryOnce, Inventory and Select, in that order
    };
    // as3992Com, as3992Tcp and r2000Com are left out, since they work on a real link and don't
    // return these constants.
    const Case cases[] = {
        {"UHF", &d.uhf, "UHF::connect()\r\nUHF_Inventory once\r\nUHF_Inventory\r\nUHF select\r\n"},
        {"AS399x", &d.as399x, "AS399x::connect()\r\nAS399x select\r\n"},
        {"AS3991", &d.as3991, "AS3991::connect()\r\nAS3991 Inventory\r\nAS3991 select\r\n"},
        {"AS3992", &d.as3992, "AS3992::connect()\r\nAS3992 Inventory\r\nAS3992 select\r\n"},
        {"AS3993", &d.as3993, "AS3993::connect()\r\nAS3993 Inventory\r\nAS3993 select\r\n"},
        {"R500", &d.r500,
         "R500::connect()\r\nUHF_Inventory once\r\nR500 Inventory\r\nR500 select\r\n"},
        {"R500_COM", &d.r500Com,
         "R500_COM::connect()\r\nUHF_Inventory once\r\nR500_COM Inventory\r\nR500_COM select\r\n"},
        {"R500_USB", &d.r500Usb,
         "R500_USB::connect()\r\nUHF_Inventory once\r\nR500_USB Inventory\r\nR500_USB select\r\n"},
        {"R500_TCP", &d.r500Tcp,
         "R500_TCP::connect()\r\nUHF_Inventory once\r\nR500_TCP Inventory\r\nR500_TCP select\r\n"},
        {"R2000", &d.r2000, "UHF_Inventory once\r\nR2000 Inventory\r\nR2000 select\r\n"},
        {"R2000_USB", &d.r2000Usb,
         "UHF_Inventory once\r\nR2000_USB Inventory\r\nR2000_USB select\r\n"},
        {"R2000_TCP", &d.r2000Tcp,
         "UHF_Inventory once\r\nR2000_TCP Inventory\r\nR2000_TCP select\r\n"},
    };
    ReaderInfo info{};
    // Together with the baud rate this would be a plausible serial target; the placeholders return
    // 1 for it without needing the port.
    info.portNumber = 250;
    info.baudRate = 115200;
    ReaderConfig config{};
    BankReport bank{};
    const SelectParams select{};
    TagReport out{};
    const uint16_t words[2] = {0x1234, 0x5678};
    TagRecordList records{};
    const uint8_t record[4] = {1, 2, 3, 4};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UHF& driver = *c.driver;
        StdoutCapture capture;
        EXPECT_EQ(driver.Connect(&info), 1);
        // The null callback is fine here because a placeholder has no tag to report.
        EXPECT_EQ(driver.InventoryOnce(0, nullptr), kResultNotSupported);
        EXPECT_EQ(driver.Inventory(0, nullptr), kResultNotSupported);
        EXPECT_EQ(driver.Select(select), 1);
        // Compared at this point, so the text covers just the four calls above. Whatever the
        // operations below print is captured but not checked.
        EXPECT_EQ(capture.Text(), c.trace);

        EXPECT_EQ(driver.Reset(), 1);
        // The success-like constants differ between operations: Reboot and the tag record calls
        // return 0, while Reset, Config and Disconnect return 1. Callers can't treat one value as
        // success for all of them.
        EXPECT_EQ(driver.Reboot(), 0);
        EXPECT_EQ(driver.Config(&config, 7), 1);
        EXPECT_EQ(driver.Reserved1(1, 2), 1);
        EXPECT_EQ(driver.Disconnect(&info), 1);
        EXPECT_EQ(driver.StopInventory(), 1);
        // Unlike the other two inventories, this one returns 1 and not kResultNotSupported.
        EXPECT_EQ(driver.InventoryBank(2, 0, 6, &bank), 1);
        EXPECT_EQ(driver.Read(1, 2, 6, 0, &out), kResultNotSupported);
        EXPECT_EQ(driver.Write(3, 0, 2, words, 0), kResultNotSupported);
        EXPECT_EQ(driver.Lock(3, 2, 0), kResultNotSupported);
        EXPECT_EQ(driver.Kill(0x12345678), kResultNotSupported);
        EXPECT_EQ(driver.Reserved2(), 0);
        EXPECT_EQ(driver.ReadTagRecord(&records), 0);
        EXPECT_EQ(driver.AddTagRecord(record, 4), 0);
        EXPECT_EQ(driver.DelTagRecord(record, 4), 0);
        EXPECT_EQ(driver.DelAllTagRecord(record, 4), 0);
    }
}

// With the TCP link down the library answers with its link-down codes and sends nothing; the
// driver hands read and write codes on as small negative numbers, lock and kill unchanged.
TEST(AS3992_TCP, ForwardsLinkDownResults) {
    // This is the shared driver, so the test holds only while no test in the same process leaves
    // it connected.
    AS3992_TCP& driver = Drivers().as3992Tcp;
    TagReport out{};
    const uint16_t word = 0xBEEF;
    // The same condition has a different code for each operation: -7 for a read, -6 for a write or
    // lock, -4 for a kill. As an 8-bit code, -7 is 0xF9, since 249 - 256 = -7.
    EXPECT_EQ(driver.Read(1, 2, 6, 0, &out), -7);
    EXPECT_EQ(driver.Write(1, 2, 1, &word, 0), -6);
    EXPECT_EQ(driver.Lock(3, 2, 0), -6);
    EXPECT_EQ(driver.Kill(0), -4);
}

// Each driver gets the target that belongs to the other kind of link: an endpoint for the serial
// ones, port settings for the TCP one. A refusal is 0, where a successful Connect returns 1.
TEST(WorkingDrivers, RefuseTheWrongKindOfConnectTarget) {
    DriverSet& d = Drivers();
    ReaderInfo info{};
    const TcpEndpoint endpoint{"127.0.0.1", 1};
    // Started before the first Connect, so the empty text at the end covers all three refusals:
    // each must come before the driver prints anything.
    StdoutCapture capture;
    EXPECT_EQ(d.as3992Com.Connect(&endpoint), 0);
    EXPECT_EQ(d.r2000Com.Connect(&endpoint), 0);
    EXPECT_EQ(d.as3992Tcp.Connect(&info), 0);
    EXPECT_EQ(capture.Text(), "") << "no port was opened";
}

}  // namespace
}  // namespace quorvan
