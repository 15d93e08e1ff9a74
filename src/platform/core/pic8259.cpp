// The 8259 interrupt controller at ports 0x20/0x21, fixed priorities, edge-triggered.
#include "platform/core/machine_state.h"

namespace pc {
using detail::core;

namespace detail {
Pic pic;
}  // namespace detail

uint8_t pic_mask() { return detail::pic.imr; }
uint8_t pic_in_service() { return detail::pic.isr; }

namespace detail {

static uint8_t pic_read(uint16_t port, void*) {
    if (port == 0x21) return detail::pic.imr;
    return detail::pic.read_isr ? detail::pic.isr : detail::pic.irr;
}

static void pic_write(uint16_t port, uint8_t v, void*) {
    if (v == 0x20 && port == 0x20) {  // non-specific EOI, after every interrupt: the lowest bit in service goes
        detail::pic.isr = uint8_t(detail::pic.isr & (detail::pic.isr - 1));
        return;
    }
    if (port == 0x21) {
        detail::pic.imr = v;
        look_at_next_point();
        return;
    }
    if (v & 0x10) {  // ICW1: start of an initialisation; keep it simple
        detail::pic.isr = 0;
        detail::pic.irr = 0;
        return;
    }
    if ((v & 0x18) == 0x08) {  // OCW3
        if (v & 0x02) detail::pic.read_isr = v & 0x01;
        return;
    }
    // OCW2
    uint8_t cmd = uint8_t(v & 0xE0);
    if (cmd == 0x20) {  // non-specific EOI: the highest-priority bit in service
        for (int i = 0; i < 8; ++i)
            if (detail::pic.isr & (1u << i)) {
                detail::pic.isr = uint8_t(detail::pic.isr & ~(1u << i));
                break;
            }
    } else if (cmd == 0x60) {  // specific EOI
        detail::pic.isr = uint8_t(detail::pic.isr & ~(1u << (v & 7)));
    }
}

void pic_init() {
    detail::pic = Pic{};
    // The BIOS leaves the timer and keyboard unmasked, the rest masked.
    detail::pic.imr = 0xB8;
    map_ports(0x20, 2, pic_read, pic_write, nullptr);
}

}  // namespace detail
}  // namespace pc
