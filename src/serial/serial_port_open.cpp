// Taking over the UART, the 8259 and the vectors for a run, and giving them back.
#include <cstring>

#include "platform/pc.h"
#include "serial/serial.h"
#include "settings/settings.h"

namespace {

constexpr uint16_t kPicCommand = 0x20;
constexpr uint16_t kPicMask = 0x21;
constexpr uint8_t kEndOfInterrupt = 0x20;
constexpr uint8_t kVectorBreak = 0x1B;
constexpr uint8_t kVectorCtrlC = 0x23;
constexpr uint8_t kModemControlRun = 0x0B;  // DTR, RTS, OUT2

struct SavedPort {
    bool open = false;
    uint8_t ier = 0, mcr = 0, mask = 0;
    uint16_t vector = 0;  // the vector the receive handler went on
    pc::FarPtr old_irq_handler;
    bool break_hooked = false;
    pc::FarPtr old_break, old_ctrl_c;
};
SavedPort saved;

// The far address of a handler, registered again when the machine was reset.
pc::FarPtr handler_address(pc::IntHandler h, pc::FarPtr& cache) {
    if (pc::handler_at(cache) != h) cache = pc::register_handler(h);
    return cache;
}
pc::FarPtr serial_handler_addr, break_handler_addr;

uint8_t unmasked(uint8_t mask, uint16_t vector) {
    if (vector >= 8 && vector <= 15) return uint8_t(mask & ~(1u << (vector - 8)));
    return uint8_t(mask & ~0x10u);  // any other vector: as for vector 12 (IRQ 4)
}

}  // namespace

void reset_open_state() { saved = SavedPort{}; }

void open_port() {
    saved.ier = pc::in8(uart_ports.ier);
    saved.mcr = pc::in8(uart_ports.mcr);
    saved.mask = pc::in8(kPicMask);

    if (settings.speed_code > 0) {
        pc::Regs r;
        r.dx = uint16_t(settings.port_index);
        r.set_ah(0x00);
        r.set_al(uint8_t(settings.speed_code | 3));  // speed bits, 8 data bits, 1 stop bit, no parity
        pc::int86(0x14, r);
    }

    saved.break_hooked = !settings.bbs_mode;
    if (saved.break_hooked) {
        saved.old_break = pc::get_vector(kVectorBreak);
        saved.old_ctrl_c = pc::get_vector(kVectorCtrlC);
        pc::FarPtr h = handler_address(ignore_break, break_handler_addr);
        pc::set_vector(kVectorBreak, h);
        pc::set_vector(kVectorCtrlC, h);
    }

    std::memset(rx_ring.buffer, 0, sizeof rx_ring.buffer);

    saved.vector = irq_vector;
    saved.old_irq_handler = pc::get_vector(uint8_t(irq_vector));
    pc::set_vector(uint8_t(irq_vector), handler_address(serial_interrupt, serial_handler_addr));

    pc::out8(uart_ports.ier, 0x01);
    delay_ticks(0);
    pc::out8(uart_ports.mcr, kModemControlRun);
    pc::out8(kPicMask, unmasked(saved.mask, irq_vector));
    pc::out8(kPicCommand, kEndOfInterrupt);
    saved.open = true;
}

void close_port() {
    if (!saved.open) return;  // nothing was taken over
    pc::cli();
    pc::out8(uart_ports.ier, saved.ier);
    pc::out8(kPicMask, saved.mask);
    pc::out8(uart_ports.mcr, saved.mcr);
    pc::set_vector(uint8_t(saved.vector), saved.old_irq_handler);
    (void)pc::in8(uart_ports.data);
    (void)pc::in8(uart_ports.lsr);
    pc::out8(kPicCommand, kEndOfInterrupt);
    pc::sti();
    if (saved.break_hooked) {
        pc::set_vector(kVectorBreak, saved.old_break);
        pc::set_vector(kVectorCtrlC, saved.old_ctrl_c);
    }
    saved.open = false;
}
