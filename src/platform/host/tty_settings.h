// termios speeds and character formats for the tty line.
#pragma once

#include <termios.h>

#include <cstdint>

#include "platform/devices/line.h"

namespace pc::host {

// The bit rate of a termios speed constant (0 for B0 or an unknown one).
uint32_t bps_of_speed(speed_t s);
// The termios speed nearest to a bit rate (every rate termios has, B50..B4000000).
speed_t speed_for_bps(uint32_t bps);

// The speed and format a termios record holds, and the record changed to a format.
LineFormat termios_format(const termios& t);
void apply_termios_format(termios& t, const LineFormat& f);

}  // namespace pc::host
