#include "readersim/demo_readers.h"

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "readersim/as3992_reader.h"
#include "readersim/indy_reader.h"
#include "readersim/pacer.h"
#include "readersim/pty_line.h"
#include "readersim/tcp_dialer.h"
#include "readersim/tcp_line.h"

namespace readersim {
namespace {

using namespace std::chrono_literals;

constexpr uint32_t kLinkBaud = 115200;
constexpr uint32_t kFieldSeed = 20240611;
constexpr auto kPacedRoundTime = 25ms;
constexpr auto kPacedRoundGap = 20ms;
constexpr auto kUnpacedRoundGap = 10ms;
constexpr auto kRedialInterval = 1s;
// Paced readers fall silent now and then for longer than the host waits for a report (as real
// ones do between channel hops), so the host's inventory calls end by themselves.
constexpr auto kPause = 150ms;
constexpr size_t kRoundsBetweenPauses = 25;
constexpr size_t kRunsBetweenPauses = 8;

// The demonstration field: the believable tags and the locate tag, whose walk starts now.
// The locate tag comes first, so that a single round, whose one report holds only the first tags
// that fit, shows it too.
TagPopulation DemoField(size_t count) {
    std::vector<Tag> tags{MakeLocateTag(std::chrono::steady_clock::now())};
    auto field = TagPopulation::Field(count, kFieldSeed).tags();
    tags.insert(tags.end(), field.begin(), field.end());
    return TagPopulation(std::move(tags));
}

}  // namespace

struct DemoReaders::Impl {
    explicit Impl(const DemoOptions& options)
        : options(options),
          field(DemoField(options.tags)),
          serialAs3992(field),
          r2000(field),
          clientAs3992(field),
          serviceAs3992(field) {
        uint32_t seed = kFieldSeed;
        for (As3992Reader* reader : {&serialAs3992, &clientAs3992, &serviceAs3992}) {
            reader->SetSeed(++seed);
            // Each report carries one signal byte: one tag per report lets every read show its own.
            reader->SetTagsPerReport(1);
            reader->SetReportPeriod(options.paced ? kPacedRoundGap : kUnpacedRoundGap);
            if (options.paced) {
                reader->SetRoundTime(kPacedRoundTime);
                reader->SetPauses(kPause, kRoundsBetweenPauses);
            }
        }
        clientAs3992.SetTcpReports(true);
        serviceAs3992.SetTcpReports(true);
        r2000.SetSeed(++seed);
        // Its rounds end by themselves, each one an inventory call of the host.
        if (options.paced) r2000.SetPauses(kPause, kRunsBetweenPauses);

        com1 = std::make_unique<PtyLine>(serialAs3992);
        com2 = std::make_unique<PtyLine>(r2000);
        try {
            client = TcpLine::Listen(clientAs3992, options.clientPort);
        } catch (const std::runtime_error&) {
            if (options.clientPort == 0) throw;
            client = TcpLine::Listen(clientAs3992, 0);
        }
        if (options.paced) {
            const double rate = BytesPerSecondAt(kLinkBaud);
            com1->SetByteRate(rate);
            com2->SetByteRate(rate);
            client->SetByteRate(rate);
        }
        dialler = std::make_unique<TcpDialer>(serviceAs3992, options.servicePort, kRedialInterval);
        if (options.paced) dialler->SetByteRate(BytesPerSecondAt(kLinkBaud));
    }

    const DemoOptions options;
    TagPopulation field;
    As3992Reader serialAs3992;
    IndyReader r2000;
    As3992Reader clientAs3992;
    As3992Reader serviceAs3992;
    // The lines come after the readers: they go first, detaching from the readers they serve.
    std::unique_ptr<PtyLine> com1;
    std::unique_ptr<PtyLine> com2;
    std::unique_ptr<TcpLine> client;
    std::unique_ptr<TcpDialer> dialler;
};

DemoReaders::DemoReaders(const DemoOptions& options) : impl_(std::make_unique<Impl>(options)) {}

DemoReaders::~DemoReaders() = default;

std::string DemoReaders::SerialPath(int port) const {
    switch (port) {
        case 1:
            return impl_->com1->path();
        case 2:
            return impl_->com2->path();
        default:
            return {};
    }
}

uint16_t DemoReaders::ClientPort() const {
    return impl_->client->port();
}

void DemoReaders::ExportPorts() const {
    ::setenv("KESTAVI_COM1", impl_->com1->path().c_str(), 1);
    ::setenv("KESTAVI_COM2", impl_->com2->path().c_str(), 1);
}

uint16_t DemoReaders::ServicePort() const {
    return impl_->options.servicePort;
}

bool DemoReaders::ServiceLinked() const {
    return impl_->dialler->Linked();
}

}  // namespace readersim
