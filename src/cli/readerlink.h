// The link to one reader for quorvan-cli: picks the driver for the chip and link, connects with a
// reason when it cannot, and runs the operations the verbs need. It is the one place that talks
// to the drivers, so moving the program onto a reader session changes only this class.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/options.h"
#include "drivers/uhf.h"

namespace readersim {
class DemoReaders;
}

namespace quorvan::cli {

struct ReaderIdentity {
    std::string hardwareVersion;  // AS3992
    std::string softwareVersion;  // AS3992
    std::string serialNumber;     // R2000
};

// RF power and receiver sensitivity in dBm, as the window's sliders show them.
struct RadioLevels {
    int powerDbm = 0;
    int sensitivityDbm = 0;
};

class ReaderLink {
  public:
    explicit ReaderLink(const LinkOptions& options);
    ~ReaderLink();  // disconnects
    ReaderLink(const ReaderLink&) = delete;
    ReaderLink& operator=(const ReaderLink&) = delete;

    // The name reads and topics carry: --name, else COM<n>, the device's file name, HOST:PORT of
    // the reader, or service-<PORT>.
    std::string Name() const;
    int32_t ChipType() const;

    // Opens the link and waits for the reader (a service waits for a reader to dial, at most
    // --listen-wait seconds or until `cancel`). False with *reason saying why: no device, no
    // permission (with the dialout hint), refused, time-out, no answer.
    bool Connect(std::string* reason, const std::atomic<bool>& cancel);
    void Disconnect();

    ReaderIdentity Identity() const { return identity_; }
    // Reads the RF power and sensitivity back (AS3992 only); none when the reader does not say.
    std::optional<RadioLevels> ReadLevels();
    // Sets the RF power; the level the reader applied, or none.
    std::optional<int> SetPower(int dbm);

    // One Inventory call of the driver: reports go to the calling thread's ReportSink. Returns
    // when the reader falls silent or StopInventory was called from another thread.
    void InventoryPass();
    void StopInventory();
    // True once the link is found broken (the TCP link's notice, or the serial device gone).
    bool LinkLost() const;

    // Select the tag by its EPC, then read or write. Results in the drivers' codes (0 success).
    int32_t ReadTag(const std::vector<uint8_t>& epc, uint16_t bank, uint16_t address,
                    uint16_t words, uint32_t password, std::vector<uint8_t>* data);
    int32_t WriteTag(const std::vector<uint8_t>& epc, uint16_t bank, uint16_t address,
                     const std::vector<uint8_t>& data, uint32_t password);

  private:
    bool ConnectSerial(std::string* reason);
    bool ConnectTcpClient(std::string* reason);
    bool StartService(std::string* reason, const std::atomic<bool>& cancel);
    bool SelectTag(const std::vector<uint8_t>& epc);
    std::string SerialDevice() const;

    LinkOptions options_;
    std::unique_ptr<readersim::DemoReaders> demo_;
    UHF* driver_ = nullptr;
    int serialPort_ = 0;      // COM number handed to the library
    std::string tcpAddress_;  // dotted IPv4 of --tcp
    uint16_t tcpPort_ = 0;
    bool connected_ = false;
    bool serviceRunning_ = false;
    ReaderIdentity identity_;
};

}  // namespace quorvan::cli
