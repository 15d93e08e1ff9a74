// The serial line driver: port selection and speed, the UART and the 8259 for
// the length of a run, the receive interrupt and ring, byte input with the
// shared deadline, byte output, carrier check, the tick clock and time-outs.
#pragma once

#include <cstdint>

struct PortTable {
    uint16_t data[4], ier[4], lcr[4], mcr[4], lsr[4], msr[4];
    uint16_t vector[4];
};
extern const PortTable port_table;

struct UartPorts {
    uint16_t data, ier, lcr, mcr, lsr, msr;
};
extern UartPorts uart_ports;
extern uint16_t irq_vector;
extern int16_t baud;
extern volatile uint8_t rx_paused;

constexpr uint16_t kRingSize = 16384;
struct RxRing {
    uint8_t buffer[kRingSize];
    volatile int16_t head;   // written only by the receive interrupt
    volatile int16_t tail;   // written only by the foreground
    volatile uint16_t count;
    uint32_t overflows;      // bytes dropped because 16384 were unread
};
extern RxRing rx_ring;
extern uint8_t last_byte;

extern uint32_t deadline_mark;
extern uint16_t deadline_limit;
extern uint16_t timeout_table[60];

void select_port(int16_t number);
void map_speed_code();
void fill_timeout_table();
void detect_speed();
void apply_port_override();
// Puts the port addresses, vector, speed and time-out table back to their
// program-start values (COM1, vector 12, speed unknown, no extra delay).
void reset_port_setup_state();

void open_port();
void close_port();

int16_t serial_get(uint16_t limit);
void serial_put(uint8_t byte);
void wait_line_quiet(uint16_t quiet);
void rx_flush();
int16_t carrier_ok();
// Starts the shared deadline of serial_get: mark now, `limit` ticks.
void start_deadline(uint16_t limit);

uint16_t ticks_since(uint32_t& mark);
void delay_ticks(uint16_t n);
uint32_t tick_count();  // the BIOS tick count at 0040:006C

// Resets the driver's globals to their program-start values (tests, new runs of a test).
void reset_serial_state();
