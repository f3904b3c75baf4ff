// The activity lamps: all fourteen show one colour, alternating as reports arrive and falling
// back to the idle colour after two idle checks that found no new report.
#pragma once

#include <cstdint>

namespace quorvan {

inline constexpr uint32_t kLampActiveRgb = 0x00FF00;  // RGB(0,255,0)
inline constexpr uint32_t kLampIdleRgb = 0xCDC5BF;    // RGB(205,197,191)

class LampLogic {
  public:
    // A report arrived: the lamps take the other colour (active on an odd count).
    void Advance();
    // No report since the last check, twice in a row: idle colour. Returns whether the colour
    // changed.
    bool IdleCheck();
    // Idle colour at once (start and stop of a scan); the counters stay.
    void SetIdle() { active_ = false; }
    bool Active() const { return active_; }
    uint32_t Rgb() const { return active_ ? kLampActiveRgb : kLampIdleRgb; }

  private:
    uint8_t tick_ = 0;  // advanced per report, wrapping at 256
    uint8_t seen_ = 0;  // tick_ at the previous idle check
    uint8_t idle_ = 0;  // idle checks in a row without a report
    bool active_ = false;
};

}  // namespace quorvan
