// The driver's globals and their program-start values.
#include <cstring>

#include "serial/serial.h"

RxRing rx_ring;
uint8_t last_byte;
volatile uint8_t rx_paused;
uint32_t deadline_mark;
uint16_t deadline_limit;
XoffSender xoff_sender;
volatile uint16_t xoff_owed;

void reset_open_state();  // serial_port_open.cpp
void reset_xoff_state();  // xoff_handoff.cpp

void reset_serial_state() {
    std::memset(rx_ring.buffer, 0, sizeof rx_ring.buffer);
    rx_ring.head = 0;
    rx_ring.tail = 0;
    rx_ring.count = 0;
    rx_ring.overflows = 0;
    last_byte = 0;
    rx_paused = 0;
    deadline_mark = 0;
    deadline_limit = 0;
    xoff_owed = 0;
    reset_xoff_state();
    reset_open_state();
    reset_port_setup_state();
}
