// Sending the b_xoff answers that the receive interrupt owes, between packets.
#include "platform/pc.h"
#include "serial/serial.h"

namespace {
uint16_t packet_depth;  // packets being sent, nested (an answer inside send_owed_xoffs is one)
bool answering;         // send_owed_xoffs is running further up the call chain
}  // namespace

void reset_xoff_state() {
    packet_depth = 0;
    answering = false;
}

void send_owed_xoffs() {
    if (xoff_owed == 0 || packet_depth != 0 || answering || xoff_sender == nullptr) return;
    answering = true;
    while (xoff_owed != 0) {
        bool was_enabled = pc::interrupts_enabled();
        pc::cli();
        xoff_owed = uint16_t(xoff_owed - 1);
        if (was_enabled) pc::sti();
        xoff_sender();
    }
    answering = false;
}

void begin_packet() {
    send_owed_xoffs();
    ++packet_depth;
}

void end_packet() {
    if (packet_depth != 0) --packet_depth;
    send_owed_xoffs();
}
