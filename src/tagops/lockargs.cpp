/*
 * Maps the area and action positions of the lock lists to description keys and to the arguments
 * each chip type takes.
 */
#include "tagops/lockargs.h"

#include <array>

#include "drivers/uhf.h"

namespace quorvan {
namespace {

// Indexed by action, so the order must follow LockActionIndex.
constexpr std::array<std::string_view, kLockActionCount> kPasswordDescriptions{
    "IDD102_160", "IDD102_161", "IDD102_162", "IDD102_163"};
constexpr std::array<std::string_view, kLockActionCount> kMemoryDescriptions{
    "IDD102_156", "IDD102_157", "IDD102_158", "IDD102_159"};

constexpr int32_t kBitsPerLockField = 2;
constexpr int32_t kLockFieldMask = 0x3;

}  // namespace

std::string_view LockDescriptionKey(int area, int action) {
    // Checked before the casts below, which would turn a negative index into a huge one.
    if (area < 0 || area >= kLockAreaCount || action < 0 || action >= kLockActionCount) return "";
    return area <= kLockAccessPassword ? kPasswordDescriptions[static_cast<size_t>(action)]
                                       : kMemoryDescriptions[static_cast<size_t>(action)];
}

bool LockIsPermanent(int action) {
    return action == kLockAlwaysAccessible || action == kLockNeverAccessible;
}

LockArguments LockArgumentsFor(int32_t chipType, int area, int action) {
    switch (chipType) {
        case kChipAS3992:
            return {action, area};
        case kChipR2000: {
            // Action 3 on area 2 shifts by 4, so action and mask are both 0x30. The area is not
            // checked here and must be 0 to 4.
            const int32_t shift = kBitsPerLockField * area;
            return {action << shift, kLockFieldMask << shift};
        }
        default:
            return {action, 0};
    }
}

}  // namespace quorvan
