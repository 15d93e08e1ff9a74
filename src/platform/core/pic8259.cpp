// The 8259 interrupt controller at ports 0x20/0x21, fixed priorities, edge-triggered.
#include "platform/core/machine_state.h"

namespace pc {
using detail::core;

namespace detail {
const uint8_t& pic_irr = core.pic.irr;
const uint8_t& pic_imr = core.pic.imr;
}  // namespace detail

void irq_raise(uint8_t irq) {
    uint8_t bit = uint8_t(1u << (irq & 7));
    if (!(core.pic.lines & bit)) core.pic.irr = uint8_t(core.pic.irr | bit);
    core.pic.lines = uint8_t(core.pic.lines | bit);
    note_activity();
    detail::look_at_next_point();
}

void irq_lower(uint8_t irq) { core.pic.lines = uint8_t(core.pic.lines & ~(1u << (irq & 7))); }

uint8_t pic_mask() { return core.pic.imr; }
uint8_t pic_in_service() { return core.pic.isr; }

namespace detail {

static uint8_t pic_read(uint16_t port, void*) {
    if (port == 0x21) return core.pic.imr;
    return core.pic.read_isr ? core.pic.isr : core.pic.irr;
}

static void pic_write(uint16_t port, uint8_t v, void*) {
    if (v == 0x20 && port == 0x20) {  // non-specific EOI, after every interrupt: the lowest bit in service goes
        core.pic.isr = uint8_t(core.pic.isr & (core.pic.isr - 1));
        return;
    }
    if (port == 0x21) {
        core.pic.imr = v;
        look_at_next_point();
        return;
    }
    if (v & 0x10) {  // ICW1: start of an initialisation; keep it simple
        core.pic.isr = 0;
        core.pic.irr = 0;
        return;
    }
    if ((v & 0x18) == 0x08) {  // OCW3
        if (v & 0x02) core.pic.read_isr = v & 0x01;
        return;
    }
    // OCW2
    uint8_t cmd = uint8_t(v & 0xE0);
    if (cmd == 0x20) {  // non-specific EOI: the highest-priority bit in service
        for (int i = 0; i < 8; ++i)
            if (core.pic.isr & (1u << i)) {
                core.pic.isr = uint8_t(core.pic.isr & ~(1u << i));
                break;
            }
    } else if (cmd == 0x60) {  // specific EOI
        core.pic.isr = uint8_t(core.pic.isr & ~(1u << (v & 7)));
    }
}

void pic_init() {
    core.pic = Pic{};
    // The BIOS leaves the timer and keyboard unmasked, the rest masked.
    core.pic.imr = 0xB8;
    map_ports(0x20, 2, pic_read, pic_write, nullptr);
}

}  // namespace detail
}  // namespace pc
