/*
 * Converts between trackbar positions, which run from a negative minimum to 0, and the reader's
 * power and sensitivity bytes, and formats the labels beside them. ReadBackTrackbars undoes
 * RfPowerToSend and SensitivityToSend, so a change to one side needs the same change to the other.
 * All functions are pure; the caller applies the ranges.
 */
#include "window/trackbars.h"

#include <cstdlib>

#include "drivers/uhf.h"

namespace quorvan {
namespace {

constexpr int kMaxRfPower = 19;          // the reader's RF power steps 0..19
constexpr int kPowerLabelOffset = 8;     // dBm shown for RF power 19 at position 0
constexpr int kReleaseLabelFactor = 27;  // |p| * 27 / 19 dBm written at a release
constexpr int kSensitivityWrap = 256;    // the byte holds dBm in two's complement
constexpr Trackbars kR2000Ranges = {{-33, -30}, {-86, -74}};
constexpr Trackbars kAS3992Ranges = {{-27, -26}, {-84, -69}};
constexpr int kReadBackPowerMinimum = -19;
constexpr int kReadBackSensitivityMinimum = -84;

std::string Dbm(int value) {
    return std::to_string(value) + "dbm";
}

}  // namespace

Trackbars OpeningTrackbars() {
    return {{-33, -30}, {-86, -80}};
}

TrackbarRange OpeningDelayTrackbar() {
    return {-10, -1};
}

std::optional<Trackbars> TrackbarsForChip(int chip) {
    if (chip == kChipAS3992) return kAS3992Ranges;
    if (chip == kChipR2000) return kR2000Ranges;
    return std::nullopt;
}

Trackbars R2000ConnectedTrackbars() {
    return kR2000Ranges;
}

Trackbars ReadBackTrackbars(uint8_t rfPower, uint8_t sensitivity) {
    // Power 5 gives position 5 - 19 = -14, and sensitivity byte 196 gives 196 - 256 = -60.
    return {{kReadBackPowerMinimum, rfPower - kMaxRfPower},
            {kReadBackSensitivityMinimum, sensitivity - kSensitivityWrap}};
}

std::string PowerLabelOnDraw(int position) {
    return Dbm(std::abs(position) + kPowerLabelOffset);
}

std::string PowerLabelOnRelease(int position) {
    // Multiplying first keeps the integer division from losing the fraction early: -10 gives 270 /
    // 19 = 14.
    return Dbm(std::abs(position) * kReleaseLabelFactor / kMaxRfPower);
}

std::string SensitivityLabel(int position) {
    std::string label(1, '-');
    return label += Dbm(std::abs(position));
}

uint8_t RfPowerToSend(int position) {
    // Position -7 gives 12; the R2000 range reaches -33, where 19 - 33 = -14 becomes 0.
    const int power = kMaxRfPower - std::abs(position);
    return static_cast<uint8_t>(power < 0 ? 0 : power);
}

uint8_t SensitivityToSend(int position) {
    return static_cast<uint8_t>(position);
}

}  // namespace quorvan
