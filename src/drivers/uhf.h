// Reader drivers: one class per chip type and link behind the common interface UHF. Three of them
// forward to the link library; the others are placeholders that print a trace line and return the
// UHF constants. The program keeps one object of each class for the whole run (Drivers()) and
// points its current driver at one of them (SelectDriver).
//
// Drivers keep no connection state: the library owns the one open link, so switching the current
// driver never disconnects anything. They take no locks; the caller serialises the operations,
// except that StopInventory may be called while another thread is inside Inventory.
#pragma once

#include <cstdint>
#include <functional>
#include <variant>

#include "kestavi/kestavi.h"

namespace quorvan {

// Values of UHF's ChipType.
enum : int32_t { kChipAS3991, kChipAS3992, kChipAS3993, kChipR500, kChipR2000, kChipCount };
// Values of UHF's LinkType.
enum : int32_t { kLinkCom, kLinkUsb, kLinkTcp, kLinkCount };

// What a placeholder driver's tag operations and inventories return: no reader stands behind it.
// Outside every code the library and the working drivers give (read and write codes are 8-bit,
// lock and kill codes small negatives).
inline constexpr int32_t kResultNotSupported = -1000;

// How far a frequency plan has come: done of its total frequencies sent (done 0 once the reader's
// list is cleared). Returning false stops the plan before its next frequency.
using PlanProgress = std::function<bool(int done, int total)>;
// What SetFrequencyPlan returns when its progress stopped it; the frequencies sent stay set.
inline constexpr int32_t kPlanCancelled = KESTAVI_PLAN_CANCELLED;

// What Connect receives: the serial parameters (ReaderInfo, filled with the reader's identity) or
// the reader's TCP address.
using ConnectTarget = std::variant<ReaderInfo*, const TcpEndpoint*>;

// The interface and default behaviour of every driver. Results are 1 for success and 0 for
// failure unless an operation says otherwise.
class UHF {
  public:
    UHF();
    virtual ~UHF() = default;
    UHF(const UHF&) = delete;
    UHF& operator=(const UHF&) = delete;

    int32_t GetChipType() const { return ChipType; }
    // False and the type unchanged when value is outside 0..4.
    bool SetChipType(int32_t value);
    int32_t GetLinkType() const { return LinkType; }
    // False and the type unchanged when value is outside 0..2.
    bool SetLinkType(int32_t value);

    virtual int32_t Reset();
    virtual int32_t Reboot();
    virtual int32_t Config(ReaderConfig* config, int32_t type);
    // The frequency plan of config (what Config type 0 sends), telling progress on the calling
    // thread: 1, 0 or kPlanCancelled. A driver without a plan of its own sends Config type 0 and
    // tells nothing.
    virtual int32_t SetFrequencyPlan(ReaderConfig* config, const PlanProgress& progress);
    virtual int32_t Reserved1(int32_t first, int32_t second);
    virtual int32_t Connect(ConnectTarget target);
    virtual int32_t Disconnect(ReaderInfo* info);
    // The first argument of both inventories is unused (callers pass 0); their results carry no
    // meaning for the callers, except kResultNotSupported from a driver without a reader.
    virtual int32_t InventoryOnce(int32_t unused, InventoryCallback callback);
    virtual int32_t Inventory(int32_t unused, InventoryCallback callback);
    virtual int32_t StopInventory();
    virtual int32_t InventoryBank(uint8_t bank, uint8_t wordPointer, int32_t wordCount,
                                  BankReport* report);
    virtual int32_t Select(const SelectParams& params);
    // Read and write return an access result: 0 success, -1 to -7 failures. The placeholders
    // return kResultNotSupported from read, write, lock and kill.
    virtual int32_t Read(uint16_t bank, uint16_t wordPointer, uint16_t wordCount,
                         uint32_t accessPassword, TagReport* out);
    virtual int32_t Write(uint8_t bank, uint16_t wordPointer, uint8_t wordCount,
                          const uint16_t* words, uint32_t accessPassword);
    // Lock and kill return the library's codes unchanged.
    virtual int32_t Lock(int32_t action, int32_t areaOrMask, uint32_t accessPassword);
    virtual int32_t Kill(uint32_t killPassword);
    virtual int32_t Reserved2();
    virtual int32_t ReadTagRecord(TagRecordList* list);
    virtual int32_t AddTagRecord(const uint8_t* data, uint8_t length);
    virtual int32_t DelTagRecord(const uint8_t* data, uint8_t length);
    virtual int32_t DelAllTagRecord(const uint8_t* data, uint8_t length);

  protected:
    // Trace lines of the default Connect, InventoryOnce, Inventory and Select; each placeholder
    // class names its own, null prints nothing.
    struct TraceLines {
        const char* connect;
        const char* inventoryOnce;
        const char* inventory;
        const char* select;
    };

    static void Trace(const char* line);

    TraceLines traces_;
    int32_t ChipType = 0;
    int32_t LinkType = 0;
};

class AS399x : public UHF {
  public:
    AS399x();
};

class AS3991 : public AS399x {
  public:
    AS3991();
};

class AS3992 : public AS399x {
  public:
    AS3992();
};

class AS3993 : public AS399x {
  public:
    AS3993();
};

// The exports an AS3992 driver forwards to: the serial or the TCP family. Null entries are
// operations the link lacks; the driver then keeps the UHF constant (a bank inventory reports 1).
struct AS3992Exports {
    int32_t (*reset)();
    int32_t (*reboot)();
    int32_t (*config)(ReaderConfig* config, int32_t type);
    int32_t (*connect)(ConnectTarget target);  // 0 for the other link's parameters
    int32_t (*disconnect)();
    int32_t (*inventoryOnce)(TagReport* scratch, InventoryCallback callback);
    int32_t (*inventory)(TagReport* scratch, InventoryCallback callback);
    int32_t (*stopInventory)();
    int32_t (*inventoryBank)(uint8_t bank, uint8_t wordPointer, uint8_t wordCount,
                             BankReport* report);
    int32_t (*select)(SelectParams params);
    int32_t (*read)(uint8_t bank, uint8_t wordPointer, uint8_t wordCount, uint32_t accessPassword,
                    TagReport* out);
    int32_t (*write)(uint8_t bank, uint8_t wordPointer, uint8_t wordCount, const uint16_t* words,
                     uint32_t accessPassword);
    int32_t (*lock)(int32_t action, int32_t area, uint32_t accessPassword);
    int32_t (*kill)(uint32_t killPassword);
    int32_t (*readTagRecord)(TagRecordList* list);
    int32_t (*addTagRecord)(const uint8_t* data, uint8_t length);
    int32_t (*delTagRecord)(const uint8_t* data, uint8_t length);
    int32_t (*delAllTagRecord)(int32_t ignored1, int32_t ignored2);
    int32_t (*configPlan)(ReaderConfig* config, PlanProgressCallback progress, void* context);
};

// The one AS3992 driver, forwarding to the exports of its link.
class AS3992Forwarder : public AS3992 {
  public:
    int32_t Reset() override;
    int32_t Reboot() override;
    int32_t Config(ReaderConfig* config, int32_t type) override;
    int32_t SetFrequencyPlan(ReaderConfig* config, const PlanProgress& progress) override;
    int32_t Connect(ConnectTarget target) override;
    int32_t Disconnect(ReaderInfo* info) override;
    int32_t InventoryOnce(int32_t unused, InventoryCallback callback) override;
    int32_t Inventory(int32_t unused, InventoryCallback callback) override;
    int32_t StopInventory() override;
    int32_t InventoryBank(uint8_t bank, uint8_t wordPointer, int32_t wordCount,
                          BankReport* report) override;
    int32_t Select(const SelectParams& params) override;
    int32_t Read(uint16_t bank, uint16_t wordPointer, uint16_t wordCount, uint32_t accessPassword,
                 TagReport* out) override;
    int32_t Write(uint8_t bank, uint16_t wordPointer, uint8_t wordCount, const uint16_t* words,
                  uint32_t accessPassword) override;
    int32_t Lock(int32_t action, int32_t areaOrMask, uint32_t accessPassword) override;
    int32_t Kill(uint32_t killPassword) override;
    int32_t ReadTagRecord(TagRecordList* list) override;
    int32_t AddTagRecord(const uint8_t* data, uint8_t length) override;
    int32_t DelTagRecord(const uint8_t* data, uint8_t length) override;
    int32_t DelAllTagRecord(const uint8_t* data, uint8_t length) override;

  protected:
    explicit AS3992Forwarder(const AS3992Exports& exports) : exports_(exports) {}

  private:
    const AS3992Exports& exports_;
    TagReport tagData{};  // scratch the inventory exports require; they do not use it
};

// AS3992 over a serial port. Connect needs a ReaderInfo.
class AS3992_COM : public AS3992Forwarder {
  public:
    AS3992_COM();
};

// AS3992 over TCP, as a client of the reader or as a service readers connect to. Connect needs a
// TcpEndpoint; the TCP readers have no bank inventory (1 without sending anything) and no tag
// record store.
class AS3992_TCP : public AS3992Forwarder {
  public:
    AS3992_TCP();

    // TCP set-up, called on this object whatever the current driver is. Both buffers hold 40
    // bytes.
    int32_t GetVersion(char* hardwareVersion, char* softwareVersion);
    NotifyCallback SetNotifyCallBack(NotifyCallback callback);
    int32_t StartService(const TcpEndpoint* endpoint);
    int32_t StopService();
};

class R500 : public UHF {
  public:
    R500();
};

class R500_COM : public R500 {
  public:
    R500_COM();
};

class R500_USB : public R500 {
  public:
    R500_USB();
};

class R500_TCP : public R500 {
  public:
    R500_TCP();
};

class R2000 : public R500 {
  public:
    R2000();
};

// Indy R2000 over a serial port. Read, write, lock and kill report what the tag did, in the codes
// of the AS3992 drivers: read 0 / -2 CRC / -4 tag error / -3 no tag; write 0 / -2 / -1 / -1; lock
// 0 / -2 / -4 / -1; kill 0 / -2 / -3 / -1.
class R2000_COM : public R2000 {
  public:
    R2000_COM();
    // Needs a ReaderInfo; 0 for a TCP address.
    int32_t Connect(ConnectTarget target) override;
    int32_t Disconnect(ReaderInfo* info) override;
    int32_t Inventory(int32_t unused, InventoryCallback callback) override;
    // Sends the abort packet, which ends an inventory however long the reader would run it: 1 sent.
    int32_t StopInventory() override;
    int32_t Select(const SelectParams& params) override;
    int32_t Read(uint16_t bank, uint16_t wordPointer, uint16_t wordCount, uint32_t accessPassword,
                 TagReport* out) override;
    int32_t Write(uint8_t bank, uint16_t wordPointer, uint8_t wordCount, const uint16_t* words,
                  uint32_t accessPassword) override;
    int32_t Lock(int32_t action, int32_t areaOrMask, uint32_t accessPassword) override;
    int32_t Kill(uint32_t killPassword) override;

  private:
    TagReport tagData{};  // scratch the inventory export requires; it does not use it
};

class R2000_USB : public R2000 {
  public:
    R2000_USB();
};

class R2000_TCP : public R2000 {
  public:
    R2000_TCP();
};

// The fifteen drivers of the program, one per class, constructed in this order.
struct DriverSet {
    UHF uhf;
    AS399x as399x;
    AS3991 as3991;
    AS3992 as3992;
    AS3993 as3993;
    AS3992_COM as3992Com;
    AS3992_TCP as3992Tcp;
    R500 r500;
    R500_COM r500Com;
    R500_USB r500Usb;
    R500_TCP r500Tcp;
    R2000 r2000;
    R2000_COM r2000Com;
    R2000_USB r2000Usb;
    R2000_TCP r2000Tcp;
};

// The process-wide drivers, built on the first call and never destroyed before the program ends.
DriverSet& Drivers();

// Picks the driver for the chip and link stored in the current one and stores that pair in it.
// The current driver stays for AS3992 over USB (no such driver) and for a pair outside the table.
UHF& SelectDriver(UHF& current);

}  // namespace quorvan
