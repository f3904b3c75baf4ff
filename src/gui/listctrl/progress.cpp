/*
 * Turns a progress cell's value and maximum into a fraction, and that fraction into a percentage
 * text or a bar width in pixels.
 */
#include "gui/listctrl/progress.h"

#include <algorithm>

namespace ListCtrlEx {

float ProgressFraction(std::uint32_t value, std::uint32_t maximum) {
    if (value >= maximum) return 1.0f;
    if (value == 0 || maximum == 0) return 0.0f;
    return static_cast<float>(value) / static_cast<float>(maximum);
}

QString ProgressPercentText(float fraction) {
    return QString::asprintf("%.2f%%", static_cast<double>(fraction * 100.0f));
}

int ProgressBarWidth(float fraction, int troughWidth) {
    const int inner = std::max(troughWidth - 2, 0);
    // In a trough of 100, a fraction of 0.5 gives 50, while 1.0 is cut from 100 to 98.
    return std::clamp(static_cast<int>(fraction * static_cast<float>(troughWidth)), 0, inner);
}

}  // namespace ListCtrlEx
