// Inventory reports as they come off either link, in an exactly sized buffer so that any read
// beyond the bytes received is caught.
#include <array>
#include <vector>

#include "as3992_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> frame(data, data + size);
    std::array<TagReport, kestavi::as3992::kMaxTagsPerReport> tags{};
    bool crcFailed = false;
    int count =
        kestavi::as3992::ParseSerialReport(frame.data(), frame.size(), tags.data(), &crcFailed);
    if (count > kestavi::as3992::kMaxTagsPerReport) __builtin_trap();
    count = kestavi::as3992::ParseTcpReport(frame.data(), frame.size(), tags.data(), &crcFailed);
    if (count > kestavi::as3992::kMaxTagsPerReport) __builtin_trap();
    return 0;
}
