// The Lock Tag dialog's rules: the description of an area and action, and the arguments each chip
// takes for a lock.
#pragma once

#include <cstdint>
#include <string_view>

namespace quorvan {

// Entries of the area list; the first two are password areas, the others memory banks.
enum LockAreaIndex : int {
    kLockKillPassword,
    kLockAccessPassword,
    kLockEpcMemory,
    kLockTidMemory,
    kLockUserMemory,
    kLockAreaCount
};
// Entries of the action list.
enum LockActionIndex : int {
    kLockAccessible,
    kLockAlwaysAccessible,
    kLockSecuredAccessible,
    kLockNeverAccessible,
    kLockActionCount
};

// The language key of the description of an area and action ("" outside the lists).
std::string_view LockDescriptionKey(int area, int action);

// Whether an action can never be undone on the tag: "Always Accessible" (permanently unlocked)
// and "Always Not Accessible" (permanently locked) set the Gen2 permalock bit.
bool LockIsPermanent(int action);

// The language keys of the question a permanent lock asks first.
inline constexpr std::string_view kPermanentLockCaptionKey = "IDS_TAGOP_LOCK_CAPTION";
inline constexpr std::string_view kPermanentLockQuestionKey = "IDS_TAGOP_LOCK_PERMANENT";

struct LockArguments {
    int32_t action;
    int32_t areaOrMask;
};

// The first two arguments of Lock for a chip type: the AS3992 takes the list positions; the R2000
// takes Gen2 two-bit fields, the action at bits 2 x area and a mask with both of those bits set;
// any other chip the action alone.
LockArguments LockArgumentsFor(int32_t chipType, int area, int action);

}  // namespace quorvan
