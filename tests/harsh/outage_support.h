// Helpers of the outage tests: a select of a simulated reader's tag as the program sends it.
#pragma once

#include <algorithm>
#include <cstring>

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
