// The BIOS data area and the default interrupt routines of a freshly booted PC.
#include "platform/core/machine_state.h"

namespace pc {
using detail::core;

namespace {
void bare_iret(Regs&) {}

// An unexpected hardware interrupt is acknowledged and otherwise ignored.
void unexpected_irq(Regs&) { out8(0x20, 0x20); }

// Disk service: nothing is attached; report "invalid function".
void bios_int13(Regs& r) {
    r.set_ah(1);
    r.set_carry(true);
}

void put16(uint16_t off, uint16_t v) {
    uint8_t* p = mem(uint32_t(kBiosSeg) * 16 + off);
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
}  // namespace

namespace detail {

void bios_defaults_init() {
    FarPtr iret = register_handler(bare_iret, 0xF000);
    for (int v = 0; v < 256; ++v) set_vector(uint8_t(v), iret);
    FarPtr hw = register_handler(unexpected_irq, 0xF000);
    for (int v = 0x09; v <= 0x0F; ++v) set_vector(uint8_t(v), hw);
    set_vector(0x13, register_handler(bios_int13, 0xF000));

    const uint16_t com[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
    for (int i = 0; i < 4; ++i) put16(uint16_t(2 * i), com[i]);
    uint16_t equipment = 0x0800 /* four serial ports */ | 0x0001 /* a floppy */;
    uint8_t ega_info = 0;
    uint8_t mode = 3;
    switch (core.cfg.adapter) {
    case Adapter::ega_colour: ega_info = 0x60; break;    // EGA active (bit 3 clear), 256 KiB
    case Adapter::cga_colour: equipment |= 0x20; break;  // 80x25 colour
    case Adapter::monochrome:
        equipment |= 0x30;
        mode = 7;
        break;
    }
    put16(kBdaEquipment, equipment);
    put16(0x13, 640);  // KiB of conventional memory
    put16(kBdaKbdHead, kBdaKbdBuffer);
    put16(kBdaKbdTail, kBdaKbdBuffer);
    put16(kBdaKbdStart, kBdaKbdBuffer);
    put16(kBdaKbdEnd, kBdaKbdBuffer + 32);
    *mem(uint32_t(kBiosSeg) * 16 + kBdaVideoMode) = mode;
    put16(kBdaColumns, 80);
    *mem(uint32_t(kBiosSeg) * 16 + 0x84) = 24;  // rows - 1
    *mem(uint32_t(kBiosSeg) * 16 + kBdaEgaInfo) = ega_info;
    put16(0x63, mode == 7 ? 0x3B4 : 0x3D4);  // CRT controller base
}

}  // namespace detail
}  // namespace pc
