// A short session against the simulated reader through the library's exports: connect, read the
// versions, one inventory round, a one-second continuous inventory, disconnect.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>

#include "kestavi/kestavi.h"
#include "readersim/as3992_reader.h"
#include "readersim/pty_line.h"

namespace {

// Hosts a simulated reader on a pseudo-terminal and drives it through the library, while Collect
// tallies reads per tag ID in g_counts. The port variable has to be set before the connect that
// resolves port 1.
std::map<std::string, int> g_counts;

int32_t Collect(TagReport* reports, int32_t count) {
    // The low 16 bits of count give the number of reports, so 0x10002 means two.
    for (int i = 0; i < (count & 0xFFFF); ++i) {
        std::string id;
        char hex[4];
        for (int b = 0; b < reports[i].length; ++b) {
            std::snprintf(hex, sizeof hex, b ? "-%02X" : "%02X", reports[i].data[b]);
            id += hex;
        }
        ++g_counts[id];
    }
    return 0;
}

}  // namespace

int main() {
    // Declared before the line, which keeps a reference to it and so must be destroyed first.
    readersim::As3992Reader reader(readersim::TagPopulation::Demo(6));
    readersim::PtyLine line(reader);
    setenv("KESTAVI_COM1", line.path().c_str(), 1);
    std::printf("Simulated reader on %s\n", line.path().c_str());

    ReaderInfo info{};
    info.portNumber = 1;
    info.baudRate = 115200;
    if (!as3992_connect(&info)) {
        std::printf("connect failed\n");
        return 1;
    }
    std::printf("Hardware: %.40s\nSoftware: %.40s\n", info.hardwareVersion, info.softwareVersion);

    TagReport scratch{};
    as3992_inventoryOnce(&scratch, Collect);
    std::printf("Single round: %zu tags\n", g_counts.size());

    // The stop comes from a second thread because the main one is inside the inventory call.
    std::thread stopper([] {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        as3992_stop_inventory();
    });
    as3992_inventory(&scratch, Collect);
    stopper.join();
    std::printf("Continuous inventory, one second:\n");
    // The totals include the single round, as g_counts is not cleared in between.
    for (const auto& [id, count] : g_counts)
        std::printf("  %s  read %d times\n", id.c_str(), count);
    as3992_disConnect();
    return 0;
}
