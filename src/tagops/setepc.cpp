#include "tagops/setepc.h"

#include "tagops/hextext.h"

namespace quorvan {
namespace {

constexpr size_t kMaxEpcWords = 31;        // the PC's five-bit length field
constexpr unsigned kLengthFieldShift = 3;  // within the PC's first byte
constexpr uint8_t kPcLowBitsMask = 0x07;   // UMI, XI and the numbering-system toggle
constexpr size_t kDigitsPerByte = 2;

bool IsByteSeparator(char c) {
    return c == '-' || c == ' ';
}

// The bytes of a text of two-digit bytes, each but the first after at most one separator.
std::optional<std::vector<uint8_t>> HexBytes(std::string_view text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return std::nullopt;
    text = text.substr(first, text.find_last_not_of(' ') - first + 1);
    std::vector<uint8_t> bytes;
    size_t at = 0;
    while (at < text.size()) {
        if (!bytes.empty() && IsByteSeparator(text[at])) ++at;
        if (!IsHexText(text.substr(at), kDigitsPerByte)) return std::nullopt;
        bytes.push_back(static_cast<uint8_t>(ParseHexPair(text.substr(at), kDigitsPerByte)));
        at += kDigitsPerByte;
    }
    return bytes;
}

}  // namespace

std::optional<std::vector<uint16_t>> BuildEpcWrite(std::string_view newTagIdText) {
    std::optional<std::vector<uint8_t>> bytes = HexBytes(newTagIdText);
    if (!bytes || bytes->size() % 2 != 0) return std::nullopt;
    const size_t words = bytes->size() / 2;
    if (words < 2 || words > kMaxEpcWords + 1) return std::nullopt;
    std::vector<uint8_t>& b = *bytes;
    const auto epcWords = static_cast<uint8_t>(words - 1);
    b[0] = static_cast<uint8_t>(epcWords << kLengthFieldShift | (b[0] & kPcLowBitsMask));
    std::vector<uint16_t> result(words);
    for (size_t i = 0; i < words; ++i)
        result[i] = static_cast<uint16_t>(b[2 * i] << 8 | b[2 * i + 1]);
    return result;
}

}  // namespace quorvan
