// A virtual PC on the virtual clock, for tests.
#pragma once

#include "platform/boot.h"
#include "platform/pc.h"

namespace mvtest {

inline pc::MachineConfig virtual_config(pc::Adapter adapter = pc::Adapter::ega_colour) {
    pc::MachineConfig cfg;
    cfg.clock = pc::ClockKind::virtual_clock;
    cfg.adapter = adapter;
    return cfg;
}

inline void boot_virtual(pc::Adapter adapter = pc::Adapter::ega_colour) { pc::boot(virtual_config(adapter)); }

// int 16h function 00h / 01h.
inline uint16_t bios_read_key() {
    pc::Regs r;
    r.set_ah(0x00);
    pc::int86(0x16, r);
    return r.ax;
}
// The waiting key word, or -1 when none (zero flag set).
inline int bios_peek_key() {
    pc::Regs r;
    r.set_ah(0x01);
    pc::int86(0x16, r);
    return r.zero() ? -1 : int(r.ax);
}

}  // namespace mvtest
