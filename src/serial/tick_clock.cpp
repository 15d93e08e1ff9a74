// The BIOS tick clock: the count at 0040:006C, ticks since a mark, delays.
#include "platform/pc.h"
#include "serial/serial.h"

uint32_t tick_count() { return pc::peek32(0x0000, 0x046C); }

uint16_t ticks_since(uint32_t& mark) {
    uint32_t now = tick_count();
    // A mark above the count (signed comparison): the count passed midnight
    // and started again from 0, so measure from midnight.
    if (int32_t(mark) > int32_t(now)) mark = 0;
    return uint16_t(now - mark);
}

void delay_ticks(uint16_t n) {
    uint32_t mark = tick_count();
    while (ticks_since(mark) <= n) {}
}
