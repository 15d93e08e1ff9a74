// The UART receive interrupt and the do-nothing Ctrl-Break / Ctrl-C handler.
#include "platform/pc.h"
#include "serial/serial.h"

namespace {
constexpr uint16_t kPicCommand = 0x20;
constexpr uint8_t kEndOfInterrupt = 0x20;
constexpr uint8_t kDataReady = 0x01;
}  // namespace

void serial_interrupt(pc::Regs& r) {
    (void)r;
    uint8_t lsr = pc::in8(uart_ports.lsr);
    if (lsr & kDataReady) {
        uint8_t byte = pc::in8(uart_ports.data);
        if (!rx_paused) {
            int16_t next = ring_next(rx_ring.head);
            if (next == rx_ring.tail) {
                ++rx_ring.overflows;  // full: never write over unread bytes
            } else {
                rx_ring.buffer[rx_ring.head] = byte;
                rx_ring.head = next;
                rx_ring.count = uint16_t(rx_ring.count + 1);
            }
        } else if (xoff_owed != 0xFFFF) {
            xoff_owed = uint16_t(xoff_owed + 1);  // answered with a b_xoff by the foreground
        }
    }
    pc::out8(kPicCommand, kEndOfInterrupt);
}

void ignore_break(pc::Regs& r) { (void)r; }
