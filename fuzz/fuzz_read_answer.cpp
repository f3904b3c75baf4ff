#include <vector>

#include "as3992_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> answer(data, data + size);
    TagReport out{};
    // A read is a success only for an answer laid out as one: start byte, command byte, a length
    // byte counting the bytes (cut to 8 bits), and words that fill the frame to the checksum.
    if (kestavi::as3992::ReadAnswerResult(answer, &out) == 0 &&
        (size < 7 || data[0] != 0x02 || data[2] != static_cast<uint8_t>(size) || data[3] != 0x0A ||
         2u * data[5] != size - 7 || out.length != size - 7))
        __builtin_trap();
    kestavi::as3992::WriteAnswerResult(answer, true);
    kestavi::as3992::LockAnswerResult(answer);
    kestavi::as3992::KillAnswerResult(answer);
    char text[40];
    kestavi::as3992::TakeVersionAnswer(answer, text);
    return 0;
}
