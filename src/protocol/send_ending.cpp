// The end of a file: b_fend until the receiver's b_ack, at most ten passes.
#include <cstdio>

#include "control/file_list.h"
#include "protocol/packets.h"
#include "protocol/progress.h"
#include "protocol/send_call.h"
#include "protocol/transfer_state.h"
#include "screen/bios_services.h"
#include "screen/status_screen.h"
#include "serial/serial.h"

namespace {

constexpr uint16_t kEndPasses = 10;
constexpr int8_t kGood = 0;
constexpr int8_t kSend = 1;

bool ring_empty() { return rx_ring.head == rx_ring.tail; }

int16_t finish(SendCall& call) {
    show_error_count(error_count);
    // A file whose end was never acknowledged still counts as sent.
    if (call.tries != 0) show_message(field_message, "WARNING: no response", kPlain);
    close_with(call, 0);
    show_message(field_message, "Normal end", kPlain);
    log_transfer(call.path, kGood, kSend);
    return 0;
}

}  // namespace

int16_t end_file(SendCall& call) {
    call.tries = 0;
    uint16_t wait = timeout_table[5];
    while (call.tries < kEndPasses) {
        // Bytes waiting are the receiver speaking: hear them out first.
        if (ring_empty()) {
            put_le16(packets.b_fend + kFendDataCrc, call.running_crc);
            send_packet(kFend);
        }
        int16_t r = receive_packet(wait, 0);
        if (r == kAck) {
            call.tries = 0;
            break;
        }
        if (r == damage_result(kNak)) continue;
        if (r == kNak) return go_back(call, false) ? kStreamAgain : read_failure(call);
        if (r == kCan) {
            show_message(field_message, "Ctrl-X abort", kAlert);
            return close_with(call, -2);
        }
        ++call.tries;
        show_error_count(int16_t(call.tries));
        if (esc_pressed()) return abort_with_can(call, "User abort", kAlert);
        if (!carrier_ok()) {
            show_message(field_message, "Carrier?", kPlain);
            return close_with(call, -2);
        }
        wait = timeout_table[3];
    }
    return finish(call);
}
