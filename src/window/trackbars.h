// The RF power and sensitivity trackbars: their ranges per chip and connection, the labels they
// show, and the bytes a release sends. Positions are negative and end at 0 (largest magnitude at
// the top).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quorvan {

struct TrackbarRange {
    int minimum = 0;  // the maximum is always 0
    int position = 0;
    bool operator==(const TrackbarRange&) const = default;
};

struct Trackbars {
    TrackbarRange power;
    TrackbarRange sensitivity;
    bool operator==(const Trackbars&) const = default;
};

// When the window opens: the R2000 ranges, whatever the chip.
Trackbars OpeningTrackbars();
// The delay trackbar when the window opens.
TrackbarRange OpeningDelayTrackbar();
// After the operator picks chip `chip`; nothing for chips that keep the current ranges.
std::optional<Trackbars> TrackbarsForChip(int chip);
// After a serial R2000 connect.
Trackbars R2000ConnectedTrackbars();
// After both settings were read back from an AS3992: the inverse of the send rules.
Trackbars ReadBackTrackbars(uint8_t rfPower, uint8_t sensitivity);

// Power label on every draw: "%ddbm" with |position| + 8.
std::string PowerLabelOnDraw(int position);
// Power label written at a release, until the next draw: "%ddbm" with |position| * 27 / 19.
std::string PowerLabelOnRelease(int position);
// Sensitivity label, on draw and release alike: "-%ddbm" with |position|.
std::string SensitivityLabel(int position);

// RF power byte for a release at `position`: 19 - |position|, and 0 for positions below -19
// (a wrapped byte such as 255 would ask the reader for its value instead of setting it).
uint8_t RfPowerToSend(int position);
// Sensitivity byte: the position in dBm as an 8-bit two's complement number.
uint8_t SensitivityToSend(int position);

}  // namespace quorvan
