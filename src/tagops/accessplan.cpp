/*
 * Checks the address and length texts of a read or write against the chip's limits and yields
 * either a ready request or a refusal naming the permitted range. Both planners fetch the limits
 * first, then check the address, then the length, so with two bad fields the address is the one
 * reported.
 */
#include "tagops/accessplan.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "drivers/uhf.h"
#include "tagops/hextext.h"

namespace quorvan {
namespace {

constexpr uint32_t kByteField = std::numeric_limits<uint8_t>::max();
constexpr uint32_t kWordField = std::numeric_limits<uint16_t>::max();

constexpr ChipAccessLimits kAs3992Limits{kByteField, 124, 121};
constexpr ChipAccessLimits kR2000Limits{kWordField, 127, kByteField};
constexpr ChipAccessLimits kInterfaceLimits{kWordField, 127, kByteField};

}  // namespace

ChipAccessLimits AccessLimitsOf(int32_t chipType) {
    switch (chipType) {
        case kChipAS3992:
            return kAs3992Limits;
        case kChipR2000:
            return kR2000Limits;
        default:
            return kInterfaceLimits;
    }
}

std::variant<ReadPlan, AccessRefusal> PlanRead(int32_t chipType, std::string_view addressText,
                                               std::string_view lengthText) {
    const ChipAccessLimits limits = AccessLimitsOf(chipType);
    // No parsed number and a number out of range end in the same refusal.
    const std::optional<uint32_t> address = WholeNumberField(addressText);
    if (!address || *address > limits.maxWordPointer)
        return AccessRefusal{kAddressRangeKey, 0, limits.maxWordPointer};
    // The limit counts words but the field counts bytes, hence the doubling; the grid's size caps
    // it further.
    const uint32_t maxBytes = std::min(2 * limits.maxReadWords, kGridBytes);
    const std::optional<uint32_t> length = WholeNumberField(lengthText);
    if (!length || *length > maxBytes) return AccessRefusal{kLengthRangeKey, 0, maxBytes};
    // Both casts are lossless, as the checks above keep the values within 16 bits. A length of 5
    // bytes becomes 3 words.
    return ReadPlan{static_cast<uint16_t>(*address), static_cast<uint16_t>(ReadWordCount(*length))};
}

std::variant<WriteRequest, AccessRefusal> PlanWrite(int32_t chipType, uint16_t bank,
                                                    std::string_view addressText,
                                                    std::string_view lengthText,
                                                    const std::vector<uint8_t>& gridBytes) {
    const ChipAccessLimits limits = AccessLimitsOf(chipType);
    // The EPC bank's write starts a word later and sends one word less (the grid's first).
    const uint32_t skipped = bank == kEpcBank ? 1 : 0;
    // Leaves room for the shifted start: on the AS3992 the EPC bank's highest address is 254,
    // which writes from word 255.
    const uint32_t maxAddress = limits.maxWordPointer - skipped;
    const std::optional<uint32_t> address = WholeNumberField(addressText);
    if (!address || *address > maxAddress) return AccessRefusal{kAddressRangeKey, 0, maxAddress};
    // For the EPC bank this is 3, since the first two bytes are the word not sent and a third is
    // needed to send anything.
    const uint32_t minBytes = 2 * skipped + 1;
    const uint32_t maxBytes = std::min(2 * (limits.maxWriteWords + skipped), kGridBytes);
    const std::optional<uint32_t> length = WholeNumberField(lengthText);
    if (!length || *length < minBytes || *length > maxBytes)
        return AccessRefusal{kLengthRangeKey, minBytes, maxBytes};
    // Dereferenced without a test, so the checks above must rule out every input for which
    // BuildGridWrite returns nothing.
    return *BuildGridWrite(bank, *address, *length, gridBytes);
}

}  // namespace quorvan
