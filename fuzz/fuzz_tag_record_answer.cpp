/*
 * Feeds arbitrary bytes to the tag record parser, which fills a heap-allocated list; no result is
 * checked.
 */
#include <memory>
#include <vector>

#include "as3992_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> answer(data, data + size);
    auto list = std::make_unique<TagRecordList>();
    kestavi::as3992::ParseTagRecordAnswer(answer, list.get());
    return 0;
}
