/*
 * Turns single reads into a level from 0 to 1, a peak that holds and then falls, a read rate and a
 * display text. Add stores each read and trims old entries; the queries take the current time and
 * work out silence and decay from it without changing state. Trimming works from the front of both
 * queues, so reads have to be added in time order.
 */
#include "locate/meter.h"

#include <algorithm>
#include <cstdio>

#include "drivers/uhf.h"

namespace quorvan {
namespace {

constexpr double kSignalFull = 255.0;

double Seconds(LocateClock::duration d) {
    return std::chrono::duration<double>(d).count();
}

}  // namespace

SignalScale ScaleForChip(int32_t chipType) {
    return chipType == kChipR2000 ? SignalScale::kDbm : SignalScale::kPercentOf255;
}

double LocateMeter::LevelOf(SignalScale scale, const LocateRead& read) {
    if (scale == SignalScale::kDbm) {
        // Negative means no strength was reported, distinct from 0.0, which a real but very weak
        // read gets from the clamp.
        if (read.rssi == 0) return -1;
        const double dbm = read.rssi / 10.0;
        return std::clamp((dbm - kDbmEmpty) / (kDbmFull - kDbmEmpty), 0.0, 1.0);
    }
    // As an unsigned byte, -56 becomes 200, giving a level of 200 / 255, about 0.78.
    const auto signal = static_cast<uint8_t>(read.signal);
    if (signal == 0) return -1;
    return signal / kSignalFull;
}

void LocateMeter::Add(const LocateRead& read) {
    // Counted before the strength check, so a read without strength still raises the rate.
    recentReads_.push_back(read.at);
    const double level = LevelOf(scale_, read);
    if (level >= 0) {
        lastRead_ = read.at;
        lastLevel_ = level;
        lastValue_ = scale_ == SignalScale::kDbm
                         ? read.rssi / 10.0
                         : static_cast<uint8_t>(read.signal) * 100.0 / kSignalFull;
        hasValue_ = true;
        // Compared with the peak as already fallen by this time, so a weaker read can replace an
        // old maximum; an equal one restarts the hold.
        if (level >= Peak(read.at)) {
            peak_ = level;
            peakAt_ = read.at;
        }
        history_.push_back({read.at, level});
    }
    Expire(read.at);
}

void LocateMeter::Clear() {
    *this = LocateMeter(scale_);
}

void LocateMeter::Expire(LocateClock::time_point now) {
    while (!history_.empty() && now - history_.front().at > kHistorySpan)
        history_.pop_front();
    while (!recentReads_.empty() && now - recentReads_.front() > kRateWindow)
        recentReads_.pop_front();
}

double LocateMeter::Level(LocateClock::time_point now) const {
    if (!hasValue_ || now - lastRead_ > kSilenceToZero) return 0;
    return lastLevel_;
}

double LocateMeter::Peak(LocateClock::time_point now) const {
    const auto since = now - peakAt_;
    if (since <= kPeakHold) return peak_;
    // The fall is linear and starts only after the hold; without the floor it would go negative.
    return std::max(0.0, peak_ - kPeakFallPerSecond * Seconds(since - kPeakHold));
}

double LocateMeter::ReadsPerSecond(LocateClock::time_point now) const {
    const auto from = now - kRateWindow;
    // Filtered again here because reads may have aged out since the last Expire.
    const auto n = std::count_if(recentReads_.begin(), recentReads_.end(),
                                 [&](auto t) { return t > from && t <= now; });
    return static_cast<double>(n) / Seconds(kRateWindow);
}

std::string LocateMeter::ValueText(LocateClock::time_point now) const {
    if (!hasValue_ || now - lastRead_ > kSilenceToZero) return "--";
    char text[32];
    if (scale_ == SignalScale::kDbm)
        std::snprintf(text, sizeof text, "%.1f dBm", lastValue_);
    else
        std::snprintf(text, sizeof text, "%.0f%%", lastValue_);
    return text;
}

}  // namespace quorvan
