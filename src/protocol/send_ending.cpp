// The end of a file: b_fend until the receiver's b_ack, at most ten passes.
#include <cstdio>

#include "protocol/packets.h"
#include "protocol/progress.h"
#include "protocol/send_call.h"
#include "protocol/transfer_log.h"
#include "protocol/transfer_state.h"
#include "screen/bios_services.h"
#include "screen/status_screen.h"
#include "serial/serial.h"

namespace {

constexpr uint16_t kEndPasses = 10;
constexpr int8_t kGood = 0;
constexpr int8_t kBad = -1;
constexpr int8_t kSend = 1;

SendStep finish(SendCall& call) {
    show_error_count(transfer.error_count);
    close_with(call, 0);
    show_message(field_message, "Normal end", kAttrField);
    log_transfer(call.path, kGood, kSend);
    return ended(0);
}

// Ten passes without a b_ack: nothing says the file arrived, so it was not
// sent. The receiver is gone or stuck, and the run stops.
SendStep unconfirmed(SendCall& call) {
    show_error_count(transfer.error_count);
    show_message(field_message, "WARNING: no response", kAttrField);
    log_transfer(call.path, kBad, kSend);
    return close_with(call, -2);
}

}  // namespace

SendStep end_file(SendCall& call) {
    call.tries = 0;
    uint16_t wait = timeout_table[5];
    while (call.tries < kEndPasses) {
        // Bytes waiting are the receiver speaking: hear them out first.
        if (rx_empty()) {
            put_le16(packets.b_fend + kFendDataCrc, call.running_crc);
            send_packet(kFend);
        }
        int16_t r = receive_packet(wait, 0);
        if (r == kAck) return finish(call);
        if (r == damage_result(kNak)) continue;
        if (r == kNak) {
            SendStep back = go_back(call, false);
            if (back.next == SendNext::ended) return back;
            return SendNext::stream_again;
        }
        if (r == kCan) return aborted_by_receiver(call);
        ++call.tries;
        show_error_count(int16_t(call.tries));
        if (esc_pressed()) return abort_with_can(call, "User abort", kAttrAlert);
        if (!carrier_ok()) return carrier_lost(call);
        wait = timeout_table[3];
    }
    return unconfirmed(call);
}
