// The b_init exchange and the start of the stream at the receiver's offset.
#include <cstdio>
#include <ctime>

#include "protocol/packets.h"
#include "protocol/progress.h"
#include "protocol/send_call.h"
#include "protocol/transfer_state.h"
#include "screen/bios_services.h"
#include "screen/status_screen.h"
#include "serial/serial.h"

namespace {

constexpr uint16_t kInitTries = 10;

SendStep start_stream(SendCall& call) {
    uint32_t position = get_le32(packets.b_ack + kPositionField);
    header_byte = packets.b_init[kInitHeaderByte];
    build_packets();
    // A receiver that holds more than the file has is not led to a "complete"
    // end; the abort goes out under the new header byte, which the receiver
    // takes up with the first byte after its b_ack.
    if (position > call.size) return abort_with_can(call, "Resume offset beyond end of file", kAttrAlert);
    call.offset = position;
    transfer.start_offset = position;
    if (std::fseek(call.file, long(position), SEEK_SET) != 0) return read_failure(call);
    call.running_crc = 0;
    show_remaining(call.size - position);
    return SendNext::go_on;
}

}  // namespace

SendStep announce(SendCall& call) {
    call.tries = 0;
    transfer.start_time = uint32_t(std::time(nullptr));
    while (call.tries < kInitTries) {
        // Still under the header byte in use; the new one travels inside.
        send_packet(kInit);
        int16_t r = receive_packet(timeout_table[3], 0);
        if (r == kAck) return start_stream(call);
        if (r == kCan) {
            show_message(field_message, "File exists", kAttrField);
            return close_with(call, -1);
        }
        if (esc_pressed()) {
            send_packet(kCan);
            show_message(field_message, "User abort", kAttrAlert);
            send_packet(kCan);
            return close_with(call, -2);
        }
        if (!carrier_ok()) return carrier_lost(call);
        ++call.tries;
        transfer.error_count = int16_t(transfer.error_count + 1);
        show_error_count(transfer.error_count);
    }
    show_message(field_message, "No ACK after bloco_init", kAttrField);
    return close_with(call, -2);
}
