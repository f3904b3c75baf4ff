#include <vector>

#include "as3992_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> answer(data, data + size);
    BankReport report{};
    if (kestavi::as3992::ParseBankAnswer(answer, &report) &&
        (report.epcLength >= size || static_cast<size_t>(report.bankLength) >= size))
        __builtin_trap();  // more bytes delivered than arrived
    return 0;
}
