// The ways a send ends before the receiver's b_ack to its b_fend.
#include "protocol/send_call.h"
#include "protocol/packets.h"
#include "screen/status_screen.h"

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

// The receiver's own abort ends the file here; CAN bytes without a header
// byte were written into its line by a stranger (MOLHALT), and the receiver,
// who knows nothing of them, gets the CAN abort too.
Ended aborted_by_receiver(SendCall& call) {
    if (last_can_bare()) return abort_with_can(call, "Ctrl-X abort", kAttrAlert);
    show_message(field_message, "Ctrl-X abort", kAttrAlert);
    return close_with(call, -2);
}

Ended carrier_lost(SendCall& call) {
    show_message(field_message, "Carrier?", kAttrField);
    return close_with(call, -2);
}
