// Answers that arrive in pieces, as a reader sends them: the collection ends at the length the
// answer announces, never writes past its buffer and never hands back more than arrived.
#include <algorithm>
#include <array>
#include <cstring>
#include <span>

#include "as3992_link.h"

namespace {

std::span<const uint8_t> g_rest;

int Piece(uint8_t* buffer, size_t count, int) {
    const size_t n = std::min(count, g_rest.size());
    std::memcpy(buffer, g_rest.data(), n);
    g_rest = g_rest.subspan(n);
    return static_cast<int>(n);
}

const kestavi::as3992::Link kSpanLink = [] {
    kestavi::as3992::Link link{};
    link.receivePiece = Piece;
    return link;
}();

}  // namespace

// The first two bytes choose the buffer's size and the word count the read asked for; the rest is
// what the reader sends.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const size_t capacity = 1 + data[0] * 2u;  // 1 to 511 bytes
    const size_t expected = data[1] * 2u + 7;
    g_rest = {data + 2, size - 2};
    std::array<uint8_t, 512> buffer;
    const size_t offered = size - 2;
    auto got = kestavi::as3992::CollectPieces(kSpanLink, buffer.data(), capacity, expected, 1000);
    if (!got || got->size() > std::min(capacity, offered)) __builtin_trap();
    TagReport out{};
    kestavi::as3992::ReadAnswerResult(*got, &out);
    return 0;
}
