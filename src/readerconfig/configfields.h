// The fields of the AS399x configuration dialog and how each group turns into the reader
// configuration record: the texts of the drop-down boxes, the code sent for each entry, and the
// reading of the decimal edits. No toolkit: the dialog hands texts and indices in.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "kestavi/kestavi.h"

namespace quorvan {

// Config types the dialog's three Set buttons send.
inline constexpr int32_t kConfigFrequencies = 0;
inline constexpr int32_t kConfigGen2 = 8;
inline constexpr int32_t kConfigMode = 9;

// A drop-down box with nothing selected.
inline constexpr int kNoSelection = -1;

inline constexpr std::array<std::string_view, 4> kReaderModeTexts = {
    "Normal + UniqueEPC", "Normal + RepeatEPC", "Auto Power + UniqueEPC", "Auto Power + RepeatEPC"};

struct FrequencyProfile {
    std::string_view name;
    std::string_view startFreq;  // kHz, as the edit shows it
    std::string_view endFreq;
};
inline constexpr std::array<FrequencyProfile, 6> kFrequencyProfiles = {{
    {"China.920", "920625", "924375"},
    {"China.840", "840625", "844375"},
    {"USA", "902750", "927250"},
    {"Europe", "865700", "867500"},
    {"Korea", "917300", "920300"},
    {"Japan", "952400", "953600"},
}};
inline constexpr int kDefaultProfile = 0;

struct CodedEntry {
    std::string_view text;
    uint8_t code;
};
inline constexpr std::array<CodedEntry, 6> kLinkFrequencies = {{
    {"40  KHz", 0},
    {"160 KHz", 6},
    {"213 KHz", 8},
    {"256 KHz", 9},
    {"320 KHz", 12},
    {"640 KHz", 15},
}};
inline constexpr std::array<CodedEntry, 4> kCodings = {{
    {"FM0", 0},
    {"Miller 2", 1},
    {"Miller 4", 2},
    {"Miller 8", 3},
}};
inline constexpr std::array<CodedEntry, 4> kSessions = {{
    {"S0", 0},
    {"S1", 1},
    {"S2", 2},
    {"S3", 3},
}};

// Texts the editable fields start with at every opening.
inline constexpr std::string_view kStartRssiThreshold = "-40";
inline constexpr std::string_view kStartTiming = "0";  // listen, idle and max allocation
inline constexpr std::string_view kStartIncrement = "210";
inline constexpr std::string_view kStartQBegin = "2";

// The profile's frequencies; the default profile's when index names none.
const FrequencyProfile& ProfileAt(int index);

// Codes sent for a drop-down index; an index that names no entry sends the box's own default
// (link frequency 0, coding 1, session 0).
uint8_t LinkFrequencyCode(int index);
uint8_t CodingCode(int index);
uint8_t SessionCode(int index);

// The decimal value of an edit's text: optional blanks, an optional sign, then digits up to the
// first other character. A text without digits reads 0; values beyond 32 bits stop at the limit.
int32_t ParseDecimal(std::string_view text);

// What each Set button writes into the record before it is sent. Fields not named stay as they
// are in the record.
struct FrequencyFields {
    std::string_view startFreq;
    std::string_view endFreq;
    std::string_view increment;
    std::string_view rssiThreshold;
};
struct Gen2Fields {
    int linkFrequencyIndex = kNoSelection;
    int codingIndex = kNoSelection;
    int sessionIndex = kNoSelection;
    std::string_view qBegin;
};
// mode = the index's low 8 bits.
void WriteModeField(int modeIndex, ReaderConfig* config);
// The three frequencies as read; the RSSI threshold truncated to 8 bits (-40 gives 0xD8).
void WriteFrequencyFields(const FrequencyFields& fields, ReaderConfig* config);
// Link frequency, coding and session by their tables, Q begin in 8 bits; gen2Value4 and
// sensitivity cleared, which keeps them out of the Gen2 frame.
void WriteGen2Fields(const Gen2Fields& fields, ReaderConfig* config);

}  // namespace quorvan
