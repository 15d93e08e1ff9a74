// The wait for the first data byte after the b_ack that answered a b_init.
#include "protocol/packets.h"
#include "protocol/progress.h"
#include "protocol/receive_call.h"
#include "protocol/transfer_state.h"
#include "screen/bios_services.h"
#include "screen/status_screen.h"
#include "serial/serial.h"

namespace {

constexpr uint16_t kByteGap = 2;  // ticks allowed between two bytes of a packet

// The b_init just answered, repeated whole under the header byte still in use:
// the sender heard none of our b_ack. Its bytes after the one in last_byte are
// looked at in the ring as they come and taken only when all of them match,
// so data that merely begins like it loses nothing.
bool repeated_init_arrives() {
    uint8_t expected[sizeof packets.b_init + 2];
    uint16_t crc = 0;
    for (size_t i = 0; i < sizeof packets.b_init; ++i) {
        expected[i] = packets.b_init[i];
        crc = crc_update(crc, expected[i]);
    }
    expected[sizeof packets.b_init] = uint8_t(crc >> 8);
    expected[sizeof packets.b_init + 1] = uint8_t(crc & 0xFF);
    if (last_byte != expected[0]) return false;
    for (uint16_t i = 1; i < sizeof expected; ++i) {
        uint32_t mark = tick_count();
        while (rx_waiting() < i)
            if (ticks_since(mark) >= kByteGap) return false;
        if (rx_peek(uint16_t(i - 1)) != expected[i]) return false;
    }
    for (uint16_t i = 1; i < sizeof expected; ++i) serial_get(0);
    return true;
}

}  // namespace

ReceiveStep wait_first_byte(ReceiveCall& call) {
    call.tries = 0;
    while (call.tries < 6) {
        if (serial_get(timeout_table[3]) == 0) {
            // The header byte still in use: the sender did not hear the b_ack and
            // repeats its b_init, or (an empty file, a resume at the end) it is
            // already sending b_fend. Whichever packet is arriving stays in the ring.
            if (last_byte == header_byte) {
                if (repeated_init_arrives()) {
                    // Answered again, and the wait starts over: the stream
                    // would take the switch of header byte for granted.
                    put_le32(packets.b_ack + kPositionField, call.offset);
                    send_packet(kAck);
                    continue;
                }
                send_packet_keeping_ring(kAck);
            }
            return ReceiveNext::stream;
        }
        send_packet(kAck);
        ++call.tries;
        ++transfer.error_count;
        show_error_count(transfer.error_count);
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
