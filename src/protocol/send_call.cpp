// The ways a send ends before the receiver's b_ack to its b_fend.
#include "protocol/send_call.h"
#include "protocol/packets.h"
#include "protocol/transfer_state.h"
#include "screen/status_screen.h"
#include "serial/serial.h"
#include "settings/settings.h"

Ended close_with(SendCall& call, int16_t result) {
    if (call.file) std::fclose(call.file);
    call.file = nullptr;
    return ended(result);
}

Ended abort_with_can(SendCall& call, const char* message, uint16_t attribute) {
    show_message(field_message, message, attribute);
    send_packet(kCan);
    return close_with(call, -2);
}

Ended read_failure(SendCall& call) {
    // The file no longer holds what was announced: nothing unread goes out as data.
    return abort_with_can(call, "File read error", kAttrAlert);
}

namespace {

// The CAN abort says nothing of why. A receiver gives up at its error limit
// only right after a b_nak, and sends its abort at once behind it; its count
// runs over the run and counts every b_nak it sent, so it is above the b_naks
// heard here (the line loses some). An abort within a second of a go-back,
// with the b_naks heard in the run at three quarters of the limit or more,
// is that limit.
bool gave_up_for_errors(SendCall& call) {
    if (!call.went_back || ticks_since(call.nak_mark) > timeout_table[1]) return false;
    const int32_t limit = settings.max_errors;
    return limit > 0 && 4 * int32_t(transfer.naks_heard) >= 3 * limit;
}

}  // namespace

// The receiver's own abort ends the file here; CAN bytes without a header
// byte were written into its line by a stranger (MOLHALT), and the receiver,
// who knows nothing of them, gets the CAN abort too.
Ended aborted_by_receiver(SendCall& call) {
    if (last_can_bare()) return abort_with_can(call, "Ctrl-X abort", kAttrAlert);
    show_message(field_message, gave_up_for_errors(call) ? "Too many errors" : "Ctrl-X abort", kAttrAlert);
    return close_with(call, -2);
}

Ended carrier_lost(SendCall& call) {
    show_message(field_message, "Carrier?", kAttrField);
    return close_with(call, -2);
}
