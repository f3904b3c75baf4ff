// Helpers of the tests against simulated readers on their own lines: a select of a tag as the
// program sends it, and a serial connect to a reader behind a given path.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "kestavi/kestavi.h"
#include "readersim/tags.h"

// A select naming the tag by its PC and EPC, the way the tag dialogs select a row of the list.
inline SelectParams SelectByEpc(const readersim::Tag& tag) {
    SelectParams params{};
    const auto pcEpc = tag.PcEpc();
    params.bank = readersim::kEpc;
    params.bitPointer = 0x10;
    params.maskLength = static_cast<int32_t>(8 * pcEpc.size());
    std::copy(pcEpc.begin(), pcEpc.end(), params.mask);
    return params;
}

enum class Chip { kAs3992, kR2000 };

// Routes the library's serial port `port` to `path` and connects there at 115200 baud.
inline bool ConnectSerial(Chip chip, int port, const std::string& path) {
    setenv(("KESTAVI_COM" + std::to_string(port)).c_str(), path.c_str(), 1);
    ReaderInfo info{};
    info.portNumber = port;
    info.baudRate = 115200;
    return (chip == Chip::kAs3992 ? as3992_connect(&info) : indy_connect(&info)) == 1;
}
