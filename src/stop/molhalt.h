// MOLHALT: aborts the transfer running over a port by writing ten CAN bytes
// straight into that port's UART.
#pragma once

#include <cstdint>

extern int16_t stop_port;
extern const uint16_t stop_data_ports[4];
extern const uint16_t stop_status_ports[4];

void stop_put_byte(uint8_t byte);
// The whole program once the machine is up; returns the exit status.
int molhalt_main(int argc, const char* const* argv);
// Decimal text: blanks and tabs skipped, an optional sign, digits up to the first other character.
int16_t stop_parse_number(const char* text);
