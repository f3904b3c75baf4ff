/*
 * Two constant tables of column specs, handed out as spans; both tables have static storage, so a
 * span stays valid for the whole run.
 */
#include "taglist/layout.h"

namespace quorvan {
namespace {

constexpr TagColumnSpec kNormal[] = {
    {"IDD102_107", 100, false, TagColumn::kNumber},
    {"IDD102_108", 252, false, TagColumn::kTagId},
    {"IDD102_109", 100, true, TagColumn::kRssi},
    {"IDD102_110", 122, true, TagColumn::kReflectedPower},
    {"IDD102_111", 112, false, TagColumn::kReadCount},
};

// Without kRssi and kReflectedPower entries, a TagColumnMap filled from this table keeps -1 for
// both.
constexpr TagColumnSpec kTid[] = {
    {"IDD102_107", 50, false, TagColumn::kNumber},
    {"IDD102_108", 190, false, TagColumn::kTagId},
    {"IDD102_155", 350, false, TagColumn::kTid},
    {"IDD102_111", 92, false, TagColumn::kReadCount},
};

}  // namespace

std::span<const TagColumnSpec> NormalTagLayout() {
    return kNormal;
}

std::span<const TagColumnSpec> TidTagLayout() {
    return kTid;
}

}  // namespace quorvan
