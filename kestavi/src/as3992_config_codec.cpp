/*
 * Turns settings into request payloads for BuildFrame, and answers into verdicts or applied
 * values, keeping no state between calls. Each check tests the length, then the checksum, and only
 * then reads fixed offsets, so an empty or short answer is rejected before it is indexed.
 * NextFrequency and FrequencyCount describe the same list, one by stepping and one by arithmetic,
 * and must change together.
 */
#include "as3992_config_codec.h"

#include <array>

namespace kestavi::as3992 {
namespace {

// First payload byte of a kCmdFrequency request, choosing what it does; that it equals the command
// byte 0x08 is no link between them.
constexpr uint8_t kClearFrequencies = 0x08;
constexpr uint8_t kAddFrequency = 0x04;
constexpr uint8_t kClearedMark0 = 0xFE;
constexpr uint8_t kClearedMark1 = 0xFF;
constexpr uint8_t kModeAccepted = 0x01;
constexpr uint8_t kGen2Set = 0x01;
// Gen2 answer: the twelve request bytes echoed from byte 4, each value behind its flag.
constexpr size_t kGen2LinkFreqOffset = 5;
constexpr size_t kGen2CodingOffset = 7;
constexpr size_t kGen2SessionOffset = 9;
// Bytes 4 to 15 hold six flag and value pairs, so the fifth value is at 4 + 2 * 4 + 1 = 13 and the
// checksum at 16.
constexpr size_t kGen2QBeginOffset = 13;

// Low byte first: 915250 is 0x0DF732 and gives 32 F7 0D. Only 24 bits are carried, so a frequency
// must not exceed 0xFFFFFF.
std::array<uint8_t, 3> FrequencyBytes(uint32_t frequency) {
    return {static_cast<uint8_t>(frequency), static_cast<uint8_t>(frequency >> 8),
            static_cast<uint8_t>(frequency >> 16)};
}

}  // namespace

Frame BuildClearFrequenciesRequest() {
    return BuildFrame(kCmdFrequency, std::array{kClearFrequencies});
}

Frame BuildSetFrequencyRequest(uint32_t frequency, uint8_t rssiThreshold) {
    auto f = FrequencyBytes(frequency);
    return BuildFrame(kCmdFrequency, std::array{kAddFrequency, f[0], f[1], f[2], rssiThreshold});
}

Frame BuildGen2Request(const ReaderConfig& config) {
    // The first three values are always set; the others only when non-zero.
    auto optional = [](uint8_t value) {
        // Both branches must be uint8_t: a plain 0 would make the result an int, which the braces
        // refuse to narrow.
        return std::array<uint8_t, 2>{value != 0 ? kGen2Set : uint8_t{0}, value};
    };
    auto v4 = optional(config.gen2Value4);
    auto q = optional(config.qBegin);
    auto sensitivity = optional(config.sensitivity);
    return BuildFrame(kCmdSetGen2, std::array{kGen2Set, config.linkFreq, kGen2Set, config.coding,
                                              kGen2Set, config.session, v4[0], v4[1], q[0], q[1],
                                              sensitivity[0], sensitivity[1]});
}

Frame BuildValueRequest(uint8_t command, uint8_t value) {
    return BuildFrame(command, std::array{value});
}

ConfigVerdict CheckClearFrequencies(Bytes answer) {
    if (answer.size() != kFrequencyAnswerBytes) return {false, kErrorFrequencyMissing};
    if (!ChecksumValid(answer)) return {false, kErrorChecksum};
    return {answer[kStatusOffset] == kClearedMark0 && answer[kStatusOffset + 1] == kClearedMark1,
            0};
}

ConfigVerdict CheckSetFrequency(Bytes answer, uint32_t frequency) {
    if (answer.size() != kFrequencyAnswerBytes) return {false, kErrorFrequencyMissing};
    if (!ChecksumValid(answer)) return {false, kErrorChecksum};
    auto f = FrequencyBytes(frequency);
    const uint8_t* echo = answer.data() + kStatusOffset;
    // The echo is compared before the error patterns because a valid one can start with 00 00:
    // 0x0D0000 is echoed as 00 00 0D.
    if (echo[0] == f[0] && echo[1] == f[1] && echo[2] == f[2]) return {true, 0};
    if (echo[0] != 0x00) return {false, 0};
    if (echo[1] == 0x00) return {false, kErrorFrequencyAnswer0000};
    if (echo[1] == 0x01) return {false, kErrorFrequencyAnswer0001};
    return {false, 0};
}

ConfigVerdict CheckGen2(Bytes answer, const ReaderConfig& config) {
    if (answer.size() != kGen2AnswerBytes) return {false, 0};
    if (!ChecksumValid(answer)) return {false, kErrorChecksum};
    // The fourth value and the sensitivity are sent but not compared here.
    bool applied = answer[kGen2LinkFreqOffset] == config.linkFreq &&
                   answer[kGen2CodingOffset] == config.coding &&
                   answer[kGen2SessionOffset] == config.session &&
                   answer[kGen2QBeginOffset] == config.qBegin;
    return {applied, applied ? uint8_t{0} : uint8_t{kErrorGen2NotApplied}};
}

std::optional<uint8_t> TakeAppliedValue(Bytes answer) {
    if (answer.size() != kValueAnswerBytes || !ChecksumValid(answer)) return std::nullopt;
    return answer[kStatusOffset];
}

bool IsModeAccepted(Bytes answer) {
    return answer.size() == kValueAnswerBytes && ChecksumValid(answer) &&
           answer[kStatusOffset] == kModeAccepted;
}

std::optional<uint32_t> NextFrequency(uint32_t f, uint32_t end, uint32_t increment) {
    if (increment == 0) return std::nullopt;
    // 64 bits: a step past the end of the 32-bit range must end the list, not wrap around.
    uint64_t next = uint64_t{f} + increment;
    // With end 250 and increment 100, 200 steps to 300 and is pulled back to 250; from 250 itself
    // f < end is false, so 350 ends the list.
    if (f < end && next > end) next = end;
    if (next > end) return std::nullopt;
    return static_cast<uint32_t>(next);
}

uint64_t FrequencyCount(uint32_t start, uint32_t end, uint32_t increment) {
    // Keeps the formula below from dividing by zero or subtracting past zero. For 100 to 250 by
    // 100 it gives (150 + 99) / 100 + 1 = 3: 100, 200, 250.
    if (increment == 0 || start >= end) return 1;
    // The steps that stay below the end, then the end itself.
    return (uint64_t{end} - start + increment - 1) / increment + 1;
}

}  // namespace kestavi::as3992
