// Byte input with the shared deadline, byte output with the CTS wait, the
// quiet-line wait, emptying the ring and the carrier check.
#include "platform/pc.h"
#include "screen/bios_services.h"
#include "serial/serial.h"
#include "settings/settings.h"

namespace {
constexpr uint8_t kLsrThre = 0x20;
constexpr uint8_t kMsrCts = 0x10;
constexpr uint8_t kMsrDcd = 0x80;
constexpr uint16_t kKeyboardWait = 90;  // waits this long or longer look at the keyboard

bool dcd() { return pc::in8(uart_ports.msr) & kMsrDcd; }

// The next byte of a ring that is not empty.
uint8_t take_byte() {
    pc::cli();
    int16_t t = rx_ring.tail;
    uint8_t b = rx_ring.buffer[t];
    rx_ring.tail = ring_next(t);
    if (rx_ring.count != 0) rx_ring.count = uint16_t(rx_ring.count - 1);
    // Taking a byte is progress the machine cannot see in its own state: a
    // program emptying the ring must not be put to sleep as an idle one.
    pc::note_activity();
    pc::sti();
    return b;
}
}  // namespace

uint16_t rx_waiting() { return rx_ring.count; }

uint8_t rx_peek(uint16_t i) {
    uint32_t at = uint32_t(uint16_t(rx_ring.tail)) + i;
    return rx_ring.buffer[at >= kRingSize ? at - kRingSize : at];
}

bool rx_empty() { return rx_ring.head == rx_ring.tail; }

void start_deadline(uint16_t limit) {
    deadline_mark = tick_count();
    deadline_limit = limit;
}

int16_t serial_get(uint16_t limit) {
    send_owed_xoffs();
    if (limit != 0) start_deadline(limit);
    while (rx_empty()) {
        if (ticks_since(deadline_mark) >= deadline_limit) return -1;
        // The carrier test is made whatever carrier_check says.
        if (!dcd()) {
            delay_ticks(1);
            if (!dcd()) return -1;
        }
        if (deadline_limit >= kKeyboardWait && esc_pressed()) return -1;
        send_owed_xoffs();
    }
    last_byte = take_byte();
    return 0;
}

void serial_put(uint8_t byte) {
    if (cts_check) {
        while (!(pc::in8(uart_ports.msr) & kMsrCts)) {
            if (carrier_ok() == 0) return;
            if (esc_pressed()) return;
        }
    }
    while (!(pc::in8(uart_ports.lsr) & kLsrThre)) {}
    pc::out8(uart_ports.data, byte);
}

void wait_line_quiet(uint16_t quiet) { wait_line_quiet_hearing(quiet, nullptr); }

bool wait_line_quiet_hearing(uint16_t quiet, bool (*heard)(uint8_t)) {
    uint32_t start = tick_count();
    const uint16_t give_up = uint16_t(10u * quiet);
    for (;;) {
        if (ticks_since(start) > give_up) return false;
        if (!heard) {
            rx_flush();
        } else {
            while (!rx_empty()) {
                if (heard(take_byte())) return true;
                if (ticks_since(start) > give_up) return false;
            }
        }
        uint32_t quiet_start = tick_count();
        while (rx_empty()) {
            if (ticks_since(quiet_start) > quiet) return false;
        }
    }
}

void rx_flush() {
    pc::cli();
    rx_ring.tail = rx_ring.head;
    rx_ring.count = 0;
    pc::sti();
}

int16_t carrier_ok() {
    if (!carrier_check) return 1;
    if (dcd()) return 1;
    delay_ticks(1);
    return dcd() ? 1 : 0;
}
