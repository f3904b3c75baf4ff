// The Indy response packet stream as it comes off the line: headers and bodies in any order,
// truncated anywhere. Records may only ever hold what their 8-bit length can count, and the
// verdict on the tag is one of the defined outcomes.
#include <cstdio>

#include "indy_codec.h"

namespace {

int32_t Check(TagReport* reports, int32_t count) {
    if (count != 1 || reports[0].length <= 8) __builtin_trap();
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The packet trace would cost more than the parsing.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) return 1;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kestavi::indy::SpanSource source({data, size});
    TagReport record{};
    kestavi::indy::AccessOutcome outcome;
    kestavi::indy::HandlePacketsUntilSilent(source, 0, &record, Check, "done\r\n", &outcome);
    if (source.Left() != 0) __builtin_trap();  // the loop runs until the bytes are used up
    if (outcome.result < INDY_ACCESS_COMPLETED || outcome.result > INDY_ACCESS_NO_TAG ||
        (outcome.result != INDY_ACCESS_TAG_ERROR && outcome.tagError != 0))
        __builtin_trap();
    return 0;
}
