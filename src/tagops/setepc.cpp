#include "tagops/setepc.h"

#include "tagops/hextext.h"

namespace quorvan {
namespace {

constexpr size_t kMaxEpcWords = 31;  // the PC's five-bit length field
constexpr size_t kMaxPcEpcWords = kMaxEpcWords + 1;
constexpr unsigned kLengthFieldShift = 3;  // within the PC's first byte
constexpr uint8_t kPcLowBitsMask = 0x07;   // UMI, XI and the numbering-system toggle

}  // namespace

std::optional<std::vector<uint16_t>> BuildEpcWrite(std::string_view newTagIdText) {
    const size_t words = TagIdByteCount(newTagIdText.size()) / 2;
    if (words > kMaxPcEpcWords) return std::nullopt;
    std::vector<uint8_t> bytes = TagIdBytes(newTagIdText, 2 * words);
    if (words > 0) {
        const auto epcWords = static_cast<uint8_t>(words - 1);
        bytes[0] =
            static_cast<uint8_t>(epcWords << kLengthFieldShift | (bytes[0] & kPcLowBitsMask));
    }
    std::vector<uint16_t> result(words);
    for (size_t i = 0; i < words; ++i)
        result[i] = static_cast<uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
    return result;
}

}  // namespace quorvan
