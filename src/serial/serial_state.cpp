// The driver's globals and their program-start values.
#include "serial/serial.h"

RxRing rx_ring;
SerialLine serial_line;
XoffSender xoff_sender;

void reset_open_state();    // serial_port_open.cpp
void reset_xoff_state();    // xoff_handoff.cpp
void reset_answer_state();  // serial_interrupt.cpp

void reset_serial_state() {
    rx_ring = RxRing{};
    serial_line = SerialLine{};
    fill_default_timeouts();
    reset_xoff_state();
    reset_answer_state();
    reset_open_state();
}
