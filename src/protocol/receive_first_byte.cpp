// The wait for the first data byte after the b_ack that answered a b_init.
#include "protocol/packets.h"
#include "protocol/progress.h"
#include "protocol/receive_call.h"
#include "protocol/transfer_state.h"
#include "screen/bios_services.h"
#include "screen/status_screen.h"
#include "serial/serial.h"

ReceiveStep wait_first_byte(ReceiveCall& call) {
    call.tries = 0;
    while (call.tries < 6) {
        if (serial_get(timeout_table[3]) == 0) {
            // The header byte still in use: the sender did not hear the b_ack and
            // repeats its b_init, or (an empty file, a resume at the end) it is
            // already sending b_fend. Whichever packet is arriving stays in the ring.
            if (last_byte == header_byte) send_packet_keeping_ring(kAck);
            return ReceiveNext::stream;
        }
        send_packet(kAck);
        ++call.tries;
        ++error_count;
        show_error_count(error_count);
        if (esc_pressed()) {
            send_packet(kCan);
            show_message(field_message, "User abort", kAttrAlert);
            close_working_file(call.work);
            return ended(-2);
        }
        if (!carrier_ok()) return abort_receive(call, "Time-out or carrier", kAttrAlert);
    }
    return abort_receive(call, "No data after ack", kAttrField);
}
