// termios speed constants and bit rates.
#pragma once

#include <cstdint>

#include <termios.h>

namespace pc::host {

// The bit rate of a termios speed constant (0 for B0 or an unknown one).
uint32_t bps_of_speed(speed_t s);
// The termios speed nearest to a bit rate (every rate termios has, B50..B4000000).
speed_t speed_for_bps(uint32_t bps);

}  // namespace pc::host
