/*
 * Opens a link to one reader over a serial port, an outgoing TCP connection or a listening
 * service, then passes tag, power and inventory calls to the driver chosen for it. Connect must
 * come first: it sets the driver pointer that the radio and tag calls use without a null check.
 * When a TCP driver call fails without a cause, a probe repeats the attempt on a plain socket to
 * find a reason worth showing. Connection notices arrive on library threads and land in one
 * process-wide event record, which Connect resets, the service wait sleeps on and LinkLost reads.
 */
#include "cli/readerlink.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "inventory/worker.h"
#include "readersim/demo_readers.h"
#include "taglist/taglist.h"
#include "tagops/tagselect.h"

namespace quorvan::cli {
namespace {

using namespace std::chrono_literals;

// The time-out text in ProbeTcp spells this out as 1.5 s, so the two have to change together.
constexpr auto kProbeTimeout = 1500ms;
constexpr size_t kVersionBytes = 40;
constexpr size_t kSerialNumberChars = 20;
// The power byte the reader takes is an attenuation: 0 is the most power. The window's slider
// shows it as 8 dBm plus the steps below full attenuation.
constexpr int kPowerSteps = 19;
// With 19 steps the range is 8 to 27 dBm: byte 19 is 8 dBm and byte 0 is 27 dBm.
constexpr int kPowerFloorDbm = 8;
// Placed in a config field before the Config call, this asks for the present value, which comes
// back in the same field.
constexpr uint8_t kAskCurrentValue = 0xFF;
constexpr int32_t kConfigSensitivity = 6;
constexpr int32_t kConfigRfPower = 7;
constexpr int kPcEpcWordShift = 11;

// What the library's TCP notify callback has told; the callback runs on library threads.
struct LinkEvents {
    // Guards readerDialled and goes with the condition variable; lost is atomic because LinkLost
    // reads it without the lock.
    std::mutex mutex;
    std::condition_variable changed;
    bool readerDialled = false;  // a reader connected to the service
    std::atomic<bool> lost{false};
};

// The notify callback is a plain function with no context argument, so its state has to be
// reachable globally. Every ReaderLink in the process therefore shares this one record.
LinkEvents& Events() {
    static LinkEvents events;
    return events;
}

void OnLinkNotice(NotifyInfo info) {
    LinkEvents& events = Events();
    std::lock_guard lock(events.mutex);
    // Mode 0 carries the service's side of the link, where serverConnected tells whether a reader
    // is there; the other branch is the outgoing client.
    if (info.linkMode == 0) {
        if (info.serverConnected == 1) {
            events.readerDialled = true;
            // A reader that dials in again after a break makes the link whole without a new
            // Connect.
            events.lost = false;
        } else if (events.readerDialled) {
            // A "not connected" notice counts as a loss only after a reader has dialled; before
            // that there was no link to lose.
            events.lost = true;
        }
    } else if (info.clientConnected == 0) {
        // The client side only ever raises the flag here; Connect and ConnectTcpClient lower it.
        events.lost = true;
    }
    events.changed.notify_all();
}

std::string TrimmedText(const char* bytes, size_t size) {
    // A version that fills its whole field has no terminating zero, so the scan is bounded by the
    // field's size.
    return std::string(bytes, strnlen(bytes, size));
}

// The first IPv4 address of a host name or dotted text.
std::optional<std::string> ResolveIpv4(const std::string& host, std::string* reason) {
    addrinfo hints{};
    // Restricting the lookup to IPv4 is what makes the cast to sockaddr_in below valid.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (rc != 0 || found == nullptr) {
        *reason = "cannot resolve " + host + ": " + ::gai_strerror(rc);
        return std::nullopt;
    }
    char text[INET_ADDRSTRLEN] = {};
    const auto* address = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    ::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text);
    ::freeaddrinfo(found);
    return std::string(text);
}

// Why a TCP connect to the address fails: tried again with a socket of our own.
std::string ProbeTcp(const std::string& address, uint16_t port) {
    // Non-blocking, so that poll limits the wait instead of the system's much longer connect
    // time-out.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::strerror(errno);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    ::inet_pton(AF_INET, address.c_str(), &peer.sin_addr);
    std::string reason;
    int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer);
    if (rc != 0 && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        rc = ::poll(&p, 1, static_cast<int>(kProbeTimeout.count()));
        if (rc == 0) {
            reason = "time-out: no answer within 1.5 s";
        } else {
            // Poll wakes for a refused connection as well as for a completed one; the socket's
            // pending error tells them apart. Zero means TCP itself worked, so the driver must
            // have failed on the exchange after it.
            int error = 0;
            socklen_t size = sizeof error;
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
            if (error == ECONNREFUSED)
                reason = "connection refused";
            else if (error != 0)
                reason = std::strerror(error);
            else
                reason = "the reader accepted the connection but did not answer";
        }
    } else if (rc != 0) {
        reason = errno == ECONNREFUSED ? "connection refused" : std::strerror(errno);
    } else {
        reason = "the reader accepted the connection but did not answer";
    }
    ::close(fd);
    return reason;
}

// Why listening on the address fails: tried again with a socket of our own.
std::string ProbeListen(const std::string& address, uint16_t port) {
    // Only bind is tried, never listen, and the socket is closed at once. If bind succeeds, the
    // cause lies elsewhere and the general message stands.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::strerror(errno);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    std::string reason = "the service could not start";
    if (::inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1) {
        reason = "not an IPv4 address: " + address;
    } else if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        reason = std::strerror(errno);
    }
    ::close(fd);
    return reason;
}

}  // namespace

ReaderLink::ReaderLink(const LinkOptions& options) : options_(options) {}

ReaderLink::~ReaderLink() {
    Disconnect();
}

std::string ReaderLink::Name() const {
    // The order here mirrors Connect: a listening port outranks a TCP host, and both outrank a
    // serial device or COM number.
    if (!options_.name.empty()) return options_.name;
    if (options_.listenPort != 0) return "service-" + std::to_string(options_.listenPort);
    if (!options_.tcpHost.empty()) {
        return options_.tcpHost + ":" + std::to_string(options_.tcpPort);
    }
    if (!options_.device.empty()) return DeviceReaderName(options_.device);
    // The same default as in ConnectSerial, COM2 for an R2000 and COM1 otherwise; if they differ,
    // reads carry the name of a port that is not in use.
    const int port = options_.port != 0 ? options_.port : options_.chip == Chip::kR2000 ? 2 : 1;
    return "COM" + std::to_string(port);
}

int32_t ReaderLink::ChipType() const {
    return options_.chip == Chip::kR2000 ? kChipR2000 : kChipAS3992;
}

std::string ReaderLink::SerialDevice() const {
    // Zeroed first, so the result is an empty string when the library writes nothing; callers take
    // that as no device.
    char device[256] = {};
    kestavi_serialPortDevice(serialPort_, device, sizeof device);
    return device;
}

bool ReaderLink::Connect(std::string* reason, const std::atomic<bool>& cancel) {
    // The record outlives a link, so a loss noted on an earlier connection would otherwise make
    // the new one look broken.
    Events().lost = false;
    const bool tcp = !options_.tcpHost.empty() || options_.listenPort != 0;
    // Built once and kept across reconnects. If the constructor throws, demo_ stays empty and the
    // next Connect tries again.
    if (options_.demo && !demo_) {
        readersim::DemoOptions demo;
        demo.clientPort = options_.tcpHost.empty() ? 0 : options_.tcpPort;
        demo.servicePort = options_.listenPort;
        try {
            demo_ = std::make_unique<readersim::DemoReaders>(demo);
        } catch (const std::exception& e) {
            *reason = std::string("the simulated readers cannot start: ") + e.what();
            return false;
        }
        demo_->ExportPorts();
    }
    UHF& base = Drivers().uhf;
    // Chip and link type go in before SelectDriver, which is handed nothing but this object to
    // choose by.
    base.SetChipType(ChipType());
    base.SetLinkType(tcp ? kLinkTcp : kLinkCom);
    driver_ = &SelectDriver(base);

    if (options_.listenPort != 0) return StartService(reason, cancel);
    if (tcp) return ConnectTcpClient(reason);
    return ConnectSerial(reason);
}

bool ReaderLink::ConnectSerial(std::string* reason) {
    std::string shown;
    // The setting is an environment variable, so it holds for the whole process and replaces an
    // earlier value; a device path therefore always occupies COM1.
    if (!options_.device.empty()) {
        // The library opens serial ports by number; the variable points one at the device.
        serialPort_ = 1;
        ::setenv("KESTAVI_COM1", options_.device.c_str(), 1);
        shown = options_.device;
    } else {
        serialPort_ = options_.port != 0 ? options_.port : options_.chip == Chip::kR2000 ? 2 : 1;
        shown = "COM" + std::to_string(serialPort_);
    }
    const std::string device = SerialDevice();
    if (device.empty()) {
        *reason = options_.device.empty() ? "no serial device behind " + shown
                                          : "no such device: " + options_.device;
        return false;
    }
    if (device != shown) shown += " (" + device + ")";
    // Checked before the driver tries, because a refused or missing device would otherwise surface
    // only as a time-out that blames the reader.
    if (::access(device.c_str(), R_OK | W_OK) != 0) {
        if (errno == EACCES || errno == EPERM) {
            *reason = "permission denied on " + shown +
                      "; join the dialout group and log in again: sudo usermod -aG dialout "
                      "\"$USER\"";
        } else {
            *reason = shown + ": " + std::strerror(errno);
        }
        return false;
    }
    ReaderInfo info{};
    info.portNumber = static_cast<uint8_t>(serialPort_);
    info.baudRate = options_.baud;
    if (driver_->Connect(&info) != 1) {
        // connected_ is still false here, so the class's own Disconnect would skip the driver; the
        // cleanup has to happen on the spot.
        driver_->Disconnect(&info);
        *reason = "time-out: no answer from the reader on " + shown + " at " +
                  std::to_string(options_.baud) + " baud";
        return false;
    }
    connected_ = true;
    if (options_.chip == Chip::kR2000) {
        for (size_t i = 0; i < kSerialNumberChars && info.serialNumber[i] != 0; ++i) {
            identity_.serialNumber += static_cast<char>(info.serialNumber[i] & 0xFF);
        }
    } else {
        identity_.hardwareVersion = TrimmedText(info.hardwareVersion, kVersionBytes);
        identity_.softwareVersion = TrimmedText(info.softwareVersion, kVersionBytes);
    }
    return true;
}

bool ReaderLink::ConnectTcpClient(std::string* reason) {
    // Simulated readers run in this process, so the host is not resolved and the port is the one
    // they report. Messages still show the host and port the user typed.
    if (demo_) {
        tcpAddress_ = "127.0.0.1";
        tcpPort_ = demo_->ClientPort();
    } else {
        const auto address = ResolveIpv4(options_.tcpHost, reason);
        if (!address) return false;
        tcpAddress_ = *address;
        tcpPort_ = options_.tcpPort;
    }
    // Registered before connecting, so that a notice sent during the attempt is not missed.
    Drivers().as3992Tcp.SetNotifyCallBack(&OnLinkNotice);
    const TcpEndpoint endpoint{tcpAddress_.c_str(), tcpPort_};
    if (driver_->Connect(&endpoint) != 1) {
        *reason = ProbeTcp(tcpAddress_, tcpPort_) + " (" + options_.tcpHost + ":" +
                  std::to_string(options_.tcpPort) + ")";
        return false;
    }
    connected_ = true;
    // A loss notice left over from the connection attempt must not count against the link that now
    // stands.
    Events().lost = false;
    char hardware[kVersionBytes] = {};
    char software[kVersionBytes] = {};
    Drivers().as3992Tcp.GetVersion(hardware, software);
    identity_.hardwareVersion = TrimmedText(hardware, kVersionBytes);
    identity_.softwareVersion = TrimmedText(software, kVersionBytes);
    return true;
}

bool ReaderLink::StartService(std::string* reason, const std::atomic<bool>& cancel) {
    LinkEvents& events = Events();
    {
        std::lock_guard lock(events.mutex);
        // Cleared before the service starts; otherwise a dial from an earlier run would end the
        // wait below at once.
        events.readerDialled = false;
    }
    AS3992_TCP& tcp = Drivers().as3992Tcp;
    tcp.SetNotifyCallBack(&OnLinkNotice);
    const TcpEndpoint endpoint{options_.listenAddress.c_str(), options_.listenPort};
    if (tcp.StartService(&endpoint) != 1) {
        *reason = "cannot listen on " + options_.listenAddress + ":" +
                  std::to_string(options_.listenPort) + ": " +
                  ProbeListen(options_.listenAddress, options_.listenPort);
        return false;
    }
    // Set before the wait, so that when it times out or is cancelled, the service that is still
    // listening gets stopped by Disconnect or the destructor.
    serviceRunning_ = true;
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(options_.listenWaitSeconds));
    std::unique_lock lock(events.mutex);
    while (!events.readerDialled) {
        if (cancel.load() || std::chrono::steady_clock::now() >= deadline) {
            lock.unlock();
            *reason = cancel.load() ? "stopped while waiting for a reader to dial"
                                    : "time-out: no reader dialled the service on port " +
                                          std::to_string(options_.listenPort);
            return false;
        }
        // Setting cancel does not signal the condition variable, so the wait wakes at least every
        // 100 ms to look at it and at the deadline.
        events.changed.wait_for(lock, 100ms);
    }
    // Released before talking to the reader, because OnLinkNotice needs this mutex on a library
    // thread.
    lock.unlock();
    connected_ = true;
    char hardware[kVersionBytes] = {};
    char software[kVersionBytes] = {};
    tcp.GetVersion(hardware, software);
    identity_.hardwareVersion = TrimmedText(hardware, kVersionBytes);
    identity_.softwareVersion = TrimmedText(software, kVersionBytes);
    return true;
}

void ReaderLink::Disconnect() {
    // A service is stopped as a whole, even if no reader ever dialled. The flags are cleared on
    // the way, so a second call, such as the destructor's, does not close the link twice.
    if (serviceRunning_) {
        Drivers().as3992Tcp.StopService();
        serviceRunning_ = false;
    } else if (connected_ && driver_ != nullptr) {
        ReaderInfo info{};
        driver_->Disconnect(&info);
    }
    if (driver_ != nullptr && driver_->GetLinkType() == kLinkTcp) {
        Drivers().as3992Tcp.SetNotifyCallBack(nullptr);
    }
    connected_ = false;
}

std::optional<RadioLevels> ReaderLink::ReadLevels() {
    if (options_.chip != Chip::kAs3992) return std::nullopt;
    ReaderConfig config{};
    config.rfPower = kAskCurrentValue;
    if (driver_->Config(&config, kConfigRfPower) != 1) return std::nullopt;
    config.sensitivity = kAskCurrentValue;
    if (driver_->Config(&config, kConfigSensitivity) != 1) return std::nullopt;
    RadioLevels levels;
    // Byte 4 reads as 8 + 19 - 4 = 23 dBm. A byte above 19 is held at 19, so the result never
    // falls below 8 dBm.
    levels.powerDbm = kPowerFloorDbm + kPowerSteps - std::min<int>(config.rfPower, kPowerSteps);
    // The byte is a signed number: 0xBF, 191 unsigned, is -65 dBm.
    levels.sensitivityDbm = static_cast<int8_t>(config.sensitivity);
    return levels;
}

std::optional<int> ReaderLink::SetPower(int dbm) {
    if (options_.chip != Chip::kAs3992) return std::nullopt;
    ReaderConfig config{};
    // 20 dBm becomes 19 - 12 = 7. The argument has to lie within 8 to 27: 28 would wrap to 255,
    // the value that asks for the present level instead of setting one.
    config.rfPower = static_cast<uint8_t>(kPowerSteps - (dbm - kPowerFloorDbm));
    if (driver_->Config(&config, kConfigRfPower) != 1) return std::nullopt;
    // Computed from the config as the driver left it, not from the argument, so the two can
    // differ.
    return kPowerFloorDbm + kPowerSteps - std::min<int>(config.rfPower, kPowerSteps);
}

void ReaderLink::InventoryPass() {
    driver_->Inventory(0, &ThreadInventoryCallback);
}

void ReaderLink::StopInventory() {
    driver_->StopInventory();
}

bool ReaderLink::LinkLost() const {
    // Before the first Connect there is no link to lose.
    if (driver_ == nullptr) return false;
    if (driver_->GetLinkType() == kLinkTcp) return Events().lost.load();
    // A serial adapter that is pulled takes its device file with it.
    struct stat info {};
    // Looked up afresh on each call and not remembered: if the device file comes back, the answer
    // is false again.
    const std::string device = SerialDevice();
    return device.empty() || ::stat(device.c_str(), &info) != 0;
}

bool ReaderLink::SelectTag(const std::vector<uint8_t>& epc) {
    std::vector<uint8_t> tagId;
    // The tag is matched on its protocol control word followed by the EPC, and the top five bits
    // of that word hold the EPC length in 16-bit words. A 12-byte EPC is 6 words, and 6 << 11
    // gives 0x3000, sent as 30 00. Five bits reach 31 words, so an EPC may have at most 62 bytes.
    const uint16_t pc = static_cast<uint16_t>((epc.size() / 2) << kPcEpcWordShift);
    tagId.push_back(static_cast<uint8_t>(pc >> 8));
    tagId.push_back(static_cast<uint8_t>(pc & 0xFF));
    tagId.insert(tagId.end(), epc.begin(), epc.end());
    const auto select =
        BuildTagSelect(TagIdText(tagId.data(), static_cast<int>(tagId.size())), ChipType());
    return select && driver_->Select(*select) == 1;
}

int32_t ReaderLink::ReadTag(const std::vector<uint8_t>& epc, uint16_t bank, uint16_t address,
                            uint16_t words, uint32_t password, std::vector<uint8_t>* data) {
    // Returned without a read being tried; WriteTag reports the same failure as -4, so a caller
    // has to interpret the code by operation.
    constexpr int32_t kSelectError = -6;
    if (!SelectTag(epc)) return kSelectError;
    TagReport out{};
    const int32_t result = driver_->Read(bank, address, words, password, &out);
    if (result == 0) {
        // When the report gives no length, the requested size stands in: 6 words make 12 bytes.
        // The copy is also capped at the report's buffer. On failure *data is left untouched.
        const size_t length = out.length != 0 ? out.length : size_t{words} * 2;
        data->assign(out.data, out.data + std::min(length, sizeof out.data));
    }
    return result;
}

int32_t ReaderLink::WriteTag(const std::vector<uint8_t>& epc, uint16_t bank, uint16_t address,
                             const std::vector<uint8_t>& data, uint32_t password) {
    constexpr int32_t kSelectError = -4;
    if (!SelectTag(epc)) return kSelectError;
    std::vector<uint16_t> words;
    for (size_t i = 0; i + 1 < data.size(); i += 2) {
        // The first byte is the high half: 12 34 becomes 0x1234. The loop takes whole pairs only,
        // so the data needs an even number of bytes for all of it to be written.
        words.push_back(static_cast<uint16_t>((data[i] << 8) | data[i + 1]));
    }
    // The word count travels in one byte, which limits a single write to 255 words, or 510 bytes.
    return driver_->Write(static_cast<uint8_t>(bank), address, static_cast<uint8_t>(words.size()),
                          words.data(), password);
}

}  // namespace quorvan::cli
