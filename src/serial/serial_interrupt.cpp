// The UART receive interrupt and the do-nothing Ctrl-Break / Ctrl-C handler.
#include "platform/pc.h"
#include "serial/serial.h"

namespace {
constexpr uint16_t kPicCommand = 0x20;
constexpr uint8_t kEndOfInterrupt = 0x20;
constexpr uint8_t kDataReady = 0x01;

// Bytes dropped during a pause are answered with a b_xoff each, but no more
// than this many in one tick (about what a 9600 bit/s line carries in a tick):
// that tells a sender that missed the pause as surely as one a byte, while on
// a fast link the bytes still in flight (a socket's worth) would otherwise
// come back as eight times as many bytes of b_xoff.
constexpr uint8_t kAnswersPerTick = 8;
uint32_t answer_tick;
uint8_t answers_in_tick;

bool may_answer() {
    uint32_t now = tick_count();
    if (now != answer_tick) {
        answer_tick = now;
        answers_in_tick = 0;
    }
    if (answers_in_tick >= kAnswersPerTick) return false;
    ++answers_in_tick;
    return true;
}
}  // namespace

void reset_answer_state() {
    answer_tick = 0;
    answers_in_tick = 0;
}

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
        } else if (xoff_owed != 0xFFFF && may_answer()) {
            xoff_owed = uint16_t(xoff_owed + 1);  // answered with a b_xoff by the foreground
        }
    }
    pc::out8(kPicCommand, kEndOfInterrupt);
}

void ignore_break(pc::Regs& r) { (void)r; }
