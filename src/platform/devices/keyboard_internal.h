// Shared between the keyboard controller, port 0x61 and the BIOS keyboard code.
#pragma once

#include <cstdint>

namespace pc::kbd {

void controller_init();
// Port 0x61 bit 7: high acknowledges the current code and holds the keyboard
// clear; low lets the next code come.
void controller_clear_line(bool high);
bool host_eof();
void bios_init();
void system_port_init();
// The BIOS buffer changed: tell the feeder, and see whether input has ended.
void buffer_changed();

}  // namespace pc::kbd
