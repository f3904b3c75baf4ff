// AS3992 configuration frames and the checks of their answers. Pure functions on bytes, shared by
// the serial and TCP links.
#pragma once

#include <cstdint>
#include <optional>

#include "as3992_codec.h"
#include "kestavi/kestavi.h"

namespace kestavi::as3992 {

enum ConfigType : int32_t {
    kConfigFrequencies = 0,
    kConfigSensitivity = 6,
    kConfigRfPower = 7,
    kConfigGen2 = 8,
    kConfigMode = 9,
};

// Values of ReaderConfig::errorCode.
enum ConfigError : uint8_t {
    kErrorFrequencyAnswer0000 = 1,  // a frequency answer said 00 00 instead of the echo
    kErrorFrequencyAnswer0001 = 2,  // a frequency answer said 00 01 instead of the echo
    kErrorGen2NotApplied = 3,
    kErrorChecksum = 4,
    kErrorFrequencyMissing = 5,  // a frequency answer missing or not 8 bytes long
};

constexpr size_t kFrequencyAnswerBytes = 8;
constexpr size_t kGen2AnswerBytes = 17;
constexpr size_t kValueAnswerBytes = 6;

// The judgement of one answer: accepted, or not, with the errorCode to record (0: none).
struct ConfigVerdict {
    bool accepted;
    uint8_t errorCode;
};

Frame BuildClearFrequenciesRequest();
Frame BuildSetFrequencyRequest(uint32_t frequency, uint8_t rssiThreshold);
Frame BuildGen2Request(const ReaderConfig& config);
// RF power, sensitivity or mode: one value byte.
Frame BuildValueRequest(uint8_t command, uint8_t value);

ConfigVerdict CheckClearFrequencies(Bytes answer);
ConfigVerdict CheckSetFrequency(Bytes answer, uint32_t frequency);
ConfigVerdict CheckGen2(Bytes answer, const ReaderConfig& config);
// The value the reader applied (RF power, sensitivity), when the answer is whole and sound.
std::optional<uint8_t> TakeAppliedValue(Bytes answer);
bool IsModeAccepted(Bytes answer);

// The frequency after f in the list start, start + increment, ..., end (end itself included when
// the steps miss it); none after the last. An increment of 0 ends the list after its start.
std::optional<uint32_t> NextFrequency(uint32_t f, uint32_t end, uint32_t increment);
// How many frequencies that list holds (at least 1), without walking it.
uint64_t FrequencyCount(uint32_t start, uint32_t end, uint32_t increment);

}  // namespace kestavi::as3992
