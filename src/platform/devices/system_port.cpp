// Port 0x61, system control port B: bit 7 clears and acknowledges the
// keyboard, bit 0 gates timer channel 2, bit 1 enables the speaker.
#include "platform/devices/keyboard.h"
#include "platform/devices/keyboard_internal.h"
#include "platform/devices/pc_speaker.h"

namespace pc {

namespace {

uint8_t value = 0;

uint8_t read61(uint16_t, void*) { return value; }

void write61(uint16_t, uint8_t v, void*) {
    uint8_t old = value;
    value = v;
    if ((old ^ v) & 0x03) speaker_port61_written(old, v);
    kbd::controller_clear_line(v & 0x80);
}

}  // namespace

namespace kbd {
void system_port_init() {
    value = 0;
    map_ports(0x61, 1, read61, write61, nullptr);
}
}  // namespace kbd

uint8_t port61_value() { return value; }

}  // namespace pc
