// The locate meter without a toolkit: one tag's reads turned into a level on the chip's own RSSI
// scale (the AS3992's signal byte as a percentage of 255, the R2000's RSSI in dBm), a peak mark
// that holds and then decays, the tag's reads per second and its level over the last 30 seconds.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace quorvan {

using LocateClock = std::chrono::steady_clock;

// One read of the located tag, as the scan hands it over.
struct LocateRead {
    LocateClock::time_point at;
    int32_t signal = 0;  // AS3992: the report's signal byte (0 = none)
    int16_t rssi = 0;    // R2000: tenths of dB (0 = none)
};

enum class SignalScale {
    kPercentOf255,  // AS3992 and the chips without a value of their own
    kDbm,           // R2000
};

SignalScale ScaleForChip(int32_t chipType);

class LocateMeter {
  public:
    static constexpr std::chrono::seconds kHistorySpan{30};
    // The window over which reads per second are counted.
    static constexpr std::chrono::milliseconds kRateWindow{1000};
    // A tag not read for this long shows no level.
    static constexpr std::chrono::milliseconds kSilenceToZero{1000};
    // The peak mark stays this long, then falls by kPeakFallPerSecond of the scale.
    static constexpr std::chrono::milliseconds kPeakHold{1500};
    static constexpr double kPeakFallPerSecond = 0.2;
    // The R2000's readings between these show from empty to full.
    static constexpr double kDbmEmpty = -90.0;
    static constexpr double kDbmFull = -10.0;

    explicit LocateMeter(SignalScale scale) : scale_(scale) {}

    // A read without a value on the meter's scale counts for the rate but moves nothing else.
    void Add(const LocateRead& read);
    void Clear();

    SignalScale Scale() const { return scale_; }
    // 0..1 of the scale: the last read's level, 0 once the tag fell silent.
    double Level(LocateClock::time_point now) const;
    double Peak(LocateClock::time_point now) const;
    double ReadsPerSecond(LocateClock::time_point now) const;
    // "62%" or "-45.5 dBm" for the last read; "--" when silent.
    std::string ValueText(LocateClock::time_point now) const;

    struct Sample {
        LocateClock::time_point at;
        double level;
    };
    // The levels of the last kHistorySpan, oldest first.
    const std::deque<Sample>& History() const { return history_; }
    void Expire(LocateClock::time_point now);

    // The level of one value on a scale, 0..1; negative when the read has no value.
    static double LevelOf(SignalScale scale, const LocateRead& read);

  private:
    SignalScale scale_;
    std::deque<Sample> history_;
    std::deque<LocateClock::time_point> recentReads_;
    LocateClock::time_point lastRead_{};
    double lastLevel_ = 0;
    double lastValue_ = 0;
    bool hasValue_ = false;
    double peak_ = 0;
    LocateClock::time_point peakAt_{};
};

}  // namespace quorvan
