// The serial-port exports beside the 48: the naming rule the connect exports open their device by,
// so that a port list shows what a connect would open, and whether the open port's device is gone.
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "kestavi/kestavi.h"
#include "serial_channel.h"

extern "C" int kestavi_serialPortDevice(int port, char* device, int size) {
    if (port < 1 || device == nullptr || size < 1) return 0;
    const std::string path = kestavi::serial::ResolveDevice(port);
    struct stat info {};
    const bool exists = !path.empty() && ::stat(path.c_str(), &info) == 0;
    const size_t n = exists ? std::min(path.size(), static_cast<size_t>(size) - 1) : 0;
    std::memcpy(device, path.data(), n);
    device[n] = '\0';
    return exists ? 1 : 0;
}

extern "C" int kestavi_serialLinkLost(void) {
    return kestavi::serial::LookForLoss() ? 1 : 0;
}
