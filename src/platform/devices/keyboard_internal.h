// The keyboard controller and port 0x61, as the BIOS keyboard code sets them up.
#pragma once

#include <cstdint>

namespace pc::kbd {

// on_settled: called once the last queued code is delivered, and when host
// input ends (the BIOS then sees whether input is closed).
void controller_init(void (*on_settled)());
// Port 0x61 bit 7: high acknowledges the current code and holds the keyboard
// clear; low lets the next code come.
void controller_clear_line(bool high);
bool host_eof();
void system_port_init();

}  // namespace pc::kbd
