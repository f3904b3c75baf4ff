/*
 * Implements the reader drivers in three layers. The base UHF answers with fixed constants and
 * optional trace lines, and the placeholder classes change only those lines. AS3992Forwarder sends
 * its operations through a table of function pointers, one table for serial and one for TCP, and
 * falls back to UHF where an entry is null. R2000_COM calls the Indy functions and turns the tag's
 * outcome into the codes the AS3992 drivers use. Drivers() owns the single set of objects, and
 * SelectDriver maps the chip and link stored in the current driver to the one to use next.
 */
#include "drivers/uhf.h"

#include <cstdio>

namespace quorvan {

namespace {

// The library hands read and write results back in the low 8 bits; callers expect them as small
// negative numbers.
int32_t AccessResult(int32_t libraryResult) {
    // The cast to int8_t restores the sign: 252 (0xFC) becomes -4, while 0 stays 0 for success.
    return static_cast<int8_t>(libraryResult);
}

// Codes of one operation for what the tag did, in the order of the INDY_ACCESS_ values.
struct IndyAccessCodes {
    int32_t completed, tagError, crcError, noTag;
};

// The Indy command's own result names the last packet of its run; the library keeps what the tag
// did beside it.
int32_t LastIndyAccess(const IndyAccessCodes& codes) {
    // Reads what the library kept from the latest access, so it has to run straight after the
    // operation it reports on, before another Indy access. Any value not listed counts as no tag.
    switch (indy_lastAccessResult(nullptr)) {
        case INDY_ACCESS_COMPLETED:
            return codes.completed;
        case INDY_ACCESS_TAG_ERROR:
            return codes.tagError;
        case INDY_ACCESS_CRC_ERROR:
            return codes.crcError;
        default:
            return codes.noTag;
    }
}

// Config type of the frequency list.
constexpr int32_t kConfigFrequencyList = 0;

// The fields are completed, tagError, crcError, noTag. The same number can differ in meaning by
// operation: -3 is no tag for a read but a tag error for a kill, so a code has to be read together
// with its operation.
constexpr IndyAccessCodes kIndyReadCodes{0, -4, -2, -3};
// Tag error and no tag share -1, so a caller cannot tell these two apart after a write.
constexpr IndyAccessCodes kIndyWriteCodes{0, -1, -2, -1};
constexpr IndyAccessCodes kIndyLockCodes{0, -4, -2, -1};
constexpr IndyAccessCodes kIndyKillCodes{0, -3, -2, -1};

}  // namespace

// ---- UHF: the defaults every placeholder keeps ----
// A placeholder talks to no reader, so its tag operations and inventories must not look like a
// success (0 is success for read, write, lock and kill).

UHF::UHF()
    : traces_{"UHF::connect()\r\n", "UHF_Inventory once\r\n", "UHF_Inventory\r\n",
              "UHF select\r\n"} {
    Trace("UHF constructor\r\n");
}

// Null is how a class silences one of its operations. The flush makes a line appear at once, even
// when stdout is buffered.
void UHF::Trace(const char* line) {
    if (line == nullptr) return;
    std::fputs(line, stdout);
    std::fflush(stdout);
}

bool UHF::SetChipType(int32_t value) {
    // The count enumerator follows the last chip, so 0 to 4 pass and 5 is refused. That keeps a
    // stored type usable as a row of SelectDriver's table.
    if (value < 0 || value >= kChipCount) return false;
    ChipType = value;
    return true;
}

bool UHF::SetLinkType(int32_t value) {
    if (value < 0 || value >= kLinkCount) return false;
    LinkType = value;
    return true;
}

int32_t UHF::Reset() {
    return 1;
}

int32_t UHF::Reboot() {
    return 0;
}

int32_t UHF::Config(ReaderConfig*, int32_t) {
    return 1;
}

int32_t UHF::SetFrequencyPlan(ReaderConfig* config, const PlanProgress&) {
    // Config is virtual, so a driver that overrides only Config still sends the list through its
    // own version. The progress function is not called on this path.
    return Config(config, kConfigFrequencyList);
}

int32_t UHF::Reserved1(int32_t, int32_t) {
    return 1;
}

int32_t UHF::Connect(ConnectTarget) {
    Trace(traces_.connect);
    // Reports success though nothing was opened; the missing reader shows only when an inventory
    // or a tag operation returns kResultNotSupported.
    return 1;
}

int32_t UHF::Disconnect(ReaderInfo*) {
    return 1;
}

int32_t UHF::InventoryOnce(int32_t, InventoryCallback) {
    Trace(traces_.inventoryOnce);
    // The callback is never called, so a caller must not wait for a tag report to learn that
    // nothing runs.
    return kResultNotSupported;
}

int32_t UHF::Inventory(int32_t, InventoryCallback) {
    Trace(traces_.inventory);
    return kResultNotSupported;
}

int32_t UHF::StopInventory() {
    return 1;
}

int32_t UHF::InventoryBank(uint8_t, uint8_t, int32_t, BankReport*) {
    // Leaves the report untouched, so the 1 does not mean that it was filled.
    return 1;
}

int32_t UHF::Select(const SelectParams&) {
    Trace(traces_.select);
    return 1;
}

int32_t UHF::Read(uint16_t, uint16_t, uint16_t, uint32_t, TagReport*) {
    return kResultNotSupported;
}

int32_t UHF::Write(uint8_t, uint16_t, uint8_t, const uint16_t*, uint32_t) {
    return kResultNotSupported;
}

int32_t UHF::Lock(int32_t, int32_t, uint32_t) {
    return kResultNotSupported;
}

int32_t UHF::Kill(uint32_t) {
    return kResultNotSupported;
}

int32_t UHF::Reserved2() {
    return 0;
}

int32_t UHF::ReadTagRecord(TagRecordList*) {
    return 0;
}

int32_t UHF::AddTagRecord(const uint8_t*, uint8_t) {
    return 0;
}

int32_t UHF::DelTagRecord(const uint8_t*, uint8_t) {
    return 0;
}

int32_t UHF::DelAllTagRecord(const uint8_t*, uint8_t) {
    return 0;
}

// ---- Placeholders: a constructor trace and their own operation traces ----

AS399x::AS399x() {
    // Base constructors run first, so building an AS3991 prints the UHF, AS399x and AS3991 lines
    // in that order. Each level then replaces the whole traces_ set, and the most derived
    // assignment stays.
    Trace("AS399x constructor\r\n");
    traces_ = {"AS399x::connect()\r\n", nullptr, nullptr, "AS399x select\r\n"};
}

AS3991::AS3991() {
    Trace("AS3991 constructor\r\n");
    traces_ = {"AS3991::connect()\r\n", nullptr, "AS3991 Inventory\r\n", "AS3991 select\r\n"};
}

AS3992::AS3992() {
    Trace("AS3992 constructor\r\n");
    traces_ = {"AS3992::connect()\r\n", nullptr, "AS3992 Inventory\r\n", "AS3992 select\r\n"};
}

AS3993::AS3993() {
    Trace("AS3993 constructor\r\n");
    traces_ = {"AS3993::connect()\r\n", nullptr, "AS3993 Inventory\r\n", "AS3993 select\r\n"};
}

R500::R500() {
    Trace("R500 constructor\r\n");
    traces_ = {"R500::connect()\r\n", "UHF_Inventory once\r\n", "R500 Inventory\r\n",
               "R500 select\r\n"};
}

R500_COM::R500_COM() {
    Trace("R500_COM constructor\r\n");
    traces_ = {"R500_COM::connect()\r\n", "UHF_Inventory once\r\n", "R500_COM Inventory\r\n",
               "R500_COM select\r\n"};
}

R500_USB::R500_USB() {
    Trace("R500_USB constructor\r\n");
    traces_ = {"R500_USB::connect()\r\n", "UHF_Inventory once\r\n", "R500_USB Inventory\r\n",
               "R500_USB select\r\n"};
}

R500_TCP::R500_TCP() {
    Trace("R500_TCP constructor\r\n");
    traces_ = {"R500_TCP::connect()\r\n", "UHF_Inventory once\r\n", "R500_TCP Inventory\r\n",
               "R500_TCP select\r\n"};
}

R2000::R2000() {
    Trace("R2000 constructor\r\n");
    // The null silences Connect; without it the driver would print the R500 connect line set by
    // its base class.
    traces_ = {nullptr, "UHF_Inventory once\r\n", "R2000 Inventory\r\n", "R2000 select\r\n"};
}

R2000_USB::R2000_USB() {
    Trace("R2000_USB constructor\r\n");
    traces_ = {nullptr, "UHF_Inventory once\r\n", "R2000_USB Inventory\r\n",
               "R2000_USB select\r\n"};
}

R2000_TCP::R2000_TCP() {
    Trace("R2000_TCP constructor\r\n");
    traces_ = {nullptr, "UHF_Inventory once\r\n", "R2000_TCP Inventory\r\n",
               "R2000_TCP select\r\n"};
}

// ---- AS3992 over either link ----

int32_t AS3992Forwarder::Reset() {
    return exports_.reset();
}

int32_t AS3992Forwarder::Reboot() {
    return exports_.reboot();
}

int32_t AS3992Forwarder::Config(ReaderConfig* config, int32_t type) {
    return exports_.config(config, type);
}

int32_t AS3992Forwarder::SetFrequencyPlan(ReaderConfig* config, const PlanProgress& progress) {
    // A link without a plan export goes through UHF, which comes back to this class's Config and
    // so still sends the list, only without progress.
    if (exports_.configPlan == nullptr) return UHF::SetFrequencyPlan(config, progress);
    // Calling an empty std::function would throw, so the export gets no callback at all.
    if (!progress) return exports_.configPlan(config, nullptr, nullptr);
    // A lambda without captures converts to the plain function pointer the export takes; the
    // PlanProgress itself travels as context. Its false becomes 0, the request to stop.
    const auto tell = [](void* context, int32_t done, int32_t total) -> int32_t {
        return (*static_cast<const PlanProgress*>(context))(done, total) ? 1 : 0;
    };
    // The const_cast only gets the address through the void pointer; tell casts it back to const,
    // so the caller's object is not modified.
    return exports_.configPlan(config, tell, const_cast<PlanProgress*>(&progress));
}

int32_t AS3992Forwarder::Connect(ConnectTarget target) {
    return exports_.connect(target);
}

int32_t AS3992Forwarder::Disconnect(ReaderInfo*) {
    return exports_.disconnect();
}

int32_t AS3992Forwarder::InventoryOnce(int32_t, InventoryCallback callback) {
    return exports_.inventoryOnce(&tagData, callback);
}

int32_t AS3992Forwarder::Inventory(int32_t, InventoryCallback callback) {
    return exports_.inventory(&tagData, callback);
}

int32_t AS3992Forwarder::StopInventory() {
    return exports_.stopInventory();
}

int32_t AS3992Forwarder::InventoryBank(uint8_t bank, uint8_t wordPointer, int32_t wordCount,
                                       BankReport* report) {
    // UHF ignores these arguments, so the 0 for the count has no effect.
    if (exports_.inventoryBank == nullptr) return UHF::InventoryBank(bank, wordPointer, 0, report);
    return exports_.inventoryBank(bank, wordPointer, static_cast<uint8_t>(wordCount), report);
}

int32_t AS3992Forwarder::Select(const SelectParams& params) {
    return exports_.select(params);
}

int32_t AS3992Forwarder::Read(uint16_t bank, uint16_t wordPointer, uint16_t wordCount,
                              uint32_t accessPassword, TagReport* out) {
    // The export takes bank, pointer and count in 8 bits, so callers must keep them at 255 or
    // below; a word pointer of 256 would arrive as 0.
    return AccessResult(exports_.read(static_cast<uint8_t>(bank), static_cast<uint8_t>(wordPointer),
                                      static_cast<uint8_t>(wordCount), accessPassword, out));
}

int32_t AS3992Forwarder::Write(uint8_t bank, uint16_t wordPointer, uint8_t wordCount,
                               const uint16_t* words, uint32_t accessPassword) {
    return AccessResult(
        exports_.write(bank, static_cast<uint8_t>(wordPointer), wordCount, words, accessPassword));
}

int32_t AS3992Forwarder::Lock(int32_t action, int32_t areaOrMask, uint32_t accessPassword) {
    return exports_.lock(action, areaOrMask, accessPassword);
}

int32_t AS3992Forwarder::Kill(uint32_t killPassword) {
    return exports_.kill(killPassword);
}

int32_t AS3992Forwarder::ReadTagRecord(TagRecordList* list) {
    // The TCP table has no record store, so there the call returns UHF's 0 and leaves the list as
    // it was.
    return exports_.readTagRecord != nullptr ? exports_.readTagRecord(list)
                                             : UHF::ReadTagRecord(list);
}

int32_t AS3992Forwarder::AddTagRecord(const uint8_t* data, uint8_t length) {
    return exports_.addTagRecord != nullptr ? exports_.addTagRecord(data, length)
                                            : UHF::AddTagRecord(data, length);
}

int32_t AS3992Forwarder::DelTagRecord(const uint8_t* data, uint8_t length) {
    return exports_.delTagRecord != nullptr ? exports_.delTagRecord(data, length)
                                            : UHF::DelTagRecord(data, length);
}

// The export ignores both of its arguments.
int32_t AS3992Forwarder::DelAllTagRecord(const uint8_t* data, uint8_t length) {
    return exports_.delAllTagRecord != nullptr ? exports_.delAllTagRecord(0, 0)
                                               : UHF::DelAllTagRecord(data, length);
}

namespace {

// Entries are matched by position to the fields of AS3992Exports. Neighbours such as the add and
// delete record functions have the same signature, so swapping them would still compile.
const AS3992Exports kSerialExports{
    as3992_Reset,
    as3992_Reboot,
    as3992_config,
    [](ConnectTarget target) {
        // get_if gives null when the variant holds the other link's parameters; the attempt then
        // ends with 0 without calling the library.
        ReaderInfo* const* info = std::get_if<ReaderInfo*>(&target);
        return info != nullptr ? as3992_connect(*info) : 0;
    },
    as3992_disConnect,
    as3992_inventoryOnce,
    as3992_inventory,
    as3992_stop_inventory,
    as3992_callInventoryBank,
    as3992_select,
    as3992_read,
    as3992_write,
    as3992_lock,
    as3992_kill,
    as3992_ReadTagRecord,
    as3992_AddTagRecord,
    as3992_DelTagRecord,
    as3992_DelAllTagRecord,
    as3992_configPlan,
};

// The nulls must be written out: they stand for the bank inventory and the four tag record
// operations, and keep configPlan in the last position.
const AS3992Exports kTcpExports{
    as3992Tcp_Reset,
    as3992Tcp_Reboot,
    as3992Tcp_config,
    [](ConnectTarget target) {
        const TcpEndpoint* const* endpoint = std::get_if<const TcpEndpoint*>(&target);
        return endpoint != nullptr ? as3992Tcp_connect(*endpoint) : 0;
    },
    as3992Tcp_disConnect,
    as3992Tcp_inventoryOnce,
    as3992Tcp_inventory,
    as3992Tcp_stop_inventory,
    nullptr,
    as3992Tcp_select,
    as3992Tcp_read,
    as3992Tcp_write,
    as3992Tcp_lock,
    as3992Tcp_kill,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    as3992Tcp_configPlan,
};

}  // namespace

AS3992_COM::AS3992_COM() : AS3992Forwarder(kSerialExports) {
    // The AS3992 base has already printed this same line, so it appears twice for each linked
    // driver. The operation traces set there stay unused, because the forwarder overrides the
    // operations that print them.
    Trace("AS3992 constructor\r\n");
}

AS3992_TCP::AS3992_TCP() : AS3992Forwarder(kTcpExports) {
    Trace("AS3992 constructor\r\n");
}

int32_t AS3992_TCP::GetVersion(char* hardwareVersion, char* softwareVersion) {
    return as3992Tcp_Getversion(hardwareVersion, softwareVersion);
}

NotifyCallback AS3992_TCP::SetNotifyCallBack(NotifyCallback callback) {
    return as3992Tcp_SetNotifyCallBack(callback);
}

int32_t AS3992_TCP::StartService(const TcpEndpoint* endpoint) {
    return as3992Tcp_StartService(endpoint);
}

int32_t AS3992_TCP::StopService() {
    return as3992Tcp_StopService();
}

// ---- Indy R2000 over a serial port ----

R2000_COM::R2000_COM() {
    // traces_ stays as R2000 set it. Operations not overridden here, such as InventoryOnce, Reset
    // and Config, keep the UHF behaviour and do not reach the reader.
    Trace("R2000_COM constructor\r\n");
}

int32_t R2000_COM::Connect(ConnectTarget target) {
    ReaderInfo* const* info = std::get_if<ReaderInfo*>(&target);
    return info != nullptr ? indy_connect(*info) : 0;
}

int32_t R2000_COM::Disconnect(ReaderInfo*) {
    return indy_disConnnect();
}

int32_t R2000_COM::Inventory(int32_t, InventoryCallback callback) {
    return indy_inventory(&tagData, callback);
}

int32_t R2000_COM::Select(const SelectParams& params) {
    indy_select(params);
    return 1;
}

int32_t R2000_COM::StopInventory() {
    return indy_abort();
}

int32_t R2000_COM::Read(uint16_t bank, uint16_t wordPointer, uint16_t wordCount,
                        uint32_t accessPassword, TagReport* out) {
    Trace("R2000_COM::read\r\n");
    // The command's own result is left aside because it describes the run's last packet, not the
    // tag. A tag that answers with an error gives -4 here.
    indy_read(bank, wordPointer, wordCount, accessPassword, out);
    return LastIndyAccess(kIndyReadCodes);
}

int32_t R2000_COM::Write(uint8_t bank, uint16_t wordPointer, uint8_t wordCount,
                         const uint16_t* words, uint32_t accessPassword) {
    indy_write(bank, wordPointer, wordCount, words, accessPassword);
    return LastIndyAccess(kIndyWriteCodes);
}

int32_t R2000_COM::Lock(int32_t action, int32_t areaOrMask, uint32_t accessPassword) {
    indy_lock(static_cast<uint32_t>(action), static_cast<uint32_t>(areaOrMask), accessPassword);
    return LastIndyAccess(kIndyLockCodes);
}

int32_t R2000_COM::Kill(uint32_t killPassword) {
    indy_kill(killPassword);
    return LastIndyAccess(kIndyKillCodes);
}

// ---- The process-wide drivers and the choice among them ----

DriverSet& Drivers() {
    // Never destroyed: the inventory thread may still be inside a driver while the program ends.
    static DriverSet* const drivers = new DriverSet;
    // The first call constructs the whole set, so the constructor traces of all the drivers print
    // at that moment. Later calls return the same objects, which keeps references from
    // SelectDriver valid.
    return *drivers;
}

// Set the chip and link on the current driver first, then call this and carry on with the returned
// reference; the caller's own reference is not changed. Chip 1 with link 2 gives as3992Tcp, while
// chip 1 with link 1 meets the null entry and returns current.
UHF& SelectDriver(UHF& current) {
    const int32_t chip = current.GetChipType();
    const int32_t link = current.GetLinkType();
    DriverSet& d = Drivers();
    // Rows by chip, columns by link; null keeps the current driver.
    UHF* const table[kChipCount][kLinkCount] = {
        {&d.as3991, &d.as3991, &d.as3991},       {&d.as3992Com, nullptr, &d.as3992Tcp},
        {&d.as3993, &d.as3993, &d.as3993},       {&d.r500Com, &d.r500Usb, &d.r500Tcp},
        {&d.r2000Com, &d.r2000Usb, &d.r2000Tcp},
    };
    UHF* chosen = nullptr;
    // Both indexes are checked before the table is read; a pair outside it leaves chosen null,
    // just like an empty cell.
    if (chip >= 0 && chip < kChipCount && link >= 0 && link < kLinkCount) {
        chosen = table[chip][link];
    }
    UHF& next = chosen != nullptr ? *chosen : current;
    // The next call reads the pair from the driver returned here, so it must carry it. as3991
    // serves three links, and without this step it would keep whatever link it stored earlier.
    next.SetChipType(chip);
    next.SetLinkType(link);
    return next;
}

}  // namespace quorvan
