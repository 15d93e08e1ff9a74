// BIOS int 14h: serial port services over the UARTs named in the BIOS's
// table of COM port addresses at 0040:0000.
#include "platform/bios/bios.h"
#include "platform/devices/uart8250.h"
#include "platform/pc.h"

namespace pc {

namespace {

constexpr uint16_t kBdaComTable = 0x00;  // four port addresses, COM1..COM4
// Divisors for the speed bits 7..5 of AL: 110, 150, 300, 600, 1200, 2400, 4800, 9600 bit/s.
constexpr uint16_t kDivisors[8] = {1047, 768, 384, 192, 96, 48, 24, 12};

void line_and_modem_status(Regs& r, uint16_t base) {
    r.set_ah(in8(uint16_t(base + uart::kLsr)));
    r.set_al(in8(uint16_t(base + uart::kMsr)));
}

void bios_serial(Regs& r) {
    if (r.dx > 3) return;
    uint16_t base = peek16(kBiosSeg, uint16_t(kBdaComTable + 2 * r.dx));
    if (base == 0) return;
    switch (r.ah()) {
    case 0x00: {
        // AL: speed bits 7..5, parity bits 4..3, stop bit 2, word length bits 1..0;
        // the low five bits are the LCR's own layout.
        uint16_t d = kDivisors[r.al() >> 5];
        out8(uint16_t(base + uart::kLcr), uart::kLcrDlab);
        out8(uint16_t(base + uart::kData), uint8_t(d & 0xFF));
        out8(uint16_t(base + uart::kIer), uint8_t(d >> 8));
        out8(uint16_t(base + uart::kLcr), uint8_t(r.al() & 0x1F));
        out8(uint16_t(base + uart::kIer), 0);
        line_and_modem_status(r, base);
        return;
    }
    case 0x03: line_and_modem_status(r, base); return;
    default: return;  // other functions: registers as they were
    }
}

}  // namespace

void init_bios_serial(const MachineConfig& cfg) {
    (void)cfg;
    set_vector(0x14, register_handler(bios_serial, 0xF000));
}

}  // namespace pc
