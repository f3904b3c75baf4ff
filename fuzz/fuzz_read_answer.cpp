#include <vector>

#include "as3992_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> answer(data, data + size);
    TagReport out{};
    // Data lies between the word count (byte 5) and the checksum: never more than size - 7 bytes.
    if (kestavi::as3992::ReadAnswerResult(answer, &out) == 0 &&
        out.length > (size > 7 ? size - 7 : 0))
        __builtin_trap();
    kestavi::as3992::WriteAnswerResult(answer, true);
    kestavi::as3992::LockAnswerResult(answer);
    kestavi::as3992::KillAnswerResult(answer);
    char text[40];
    kestavi::as3992::TakeVersionAnswer(answer, text);
    return 0;
}
