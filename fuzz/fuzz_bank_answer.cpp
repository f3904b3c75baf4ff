#include <vector>

#include "as3992_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> answer(data, data + size);
    BankReport report{};
    // Accepted only when laid out as a bank answer: the two fields and their lengths fill the
    // frame exactly, so nothing delivered lies outside what arrived.
    if (kestavi::as3992::ParseBankAnswer(answer, &report) &&
        (size < 7 || data[0] != 0x02 || data[2] != static_cast<uint8_t>(size) || data[3] != 0x26 ||
         report.epcLength + static_cast<size_t>(report.bankLength) + 7 != size))
        __builtin_trap();
    return 0;
}
