// What a progress cell shows for its value and maximum. Pure functions, no widgets.
#pragma once

#include <QString>
#include <cstdint>

namespace ListCtrlEx {

// Filled part of the bar, 0..1, in single precision. A value at or above the maximum fills the
// bar, so a maximum of 0 shows full; a value of 0 shows empty.
float ProgressFraction(std::uint32_t value, std::uint32_t maximum);

// The percentage shown in place of the cell's text, e.g. "50.00%".
QString ProgressPercentText(float fraction);

// Width of the bar inside a trough: the fraction of the trough's width, truncated, never wider
// than the trough less its 1-pixel border on each side.
int ProgressBarWidth(float fraction, int troughWidth);

}  // namespace ListCtrlEx
