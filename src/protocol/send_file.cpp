// send_file: one file to the receiving peer, from its start signal to the
// b_ack of its b_fend.
#include <cstdio>

#include "protocol/block_size.h"
#include "protocol/packets.h"
#include "protocol/progress.h"
#include "protocol/send_call.h"
#include "protocol/transfer.h"
#include "protocol/transfer_state.h"
#include "screen/status_screen.h"
#include "serial/serial.h"
#include "settings/settings.h"

int16_t send_file(const char* path) {
    SendCall call;
    transfer.start_offset = 0;
    transfer.error_count = 0;
    call.block = next_block_size(0, 0, 1);
    reset_progress_bar();
    // A receiver that asks while this wait runs would otherwise ask again
    // only after its own wait for b_init, seconds later.
    const bool asked = !old_mode && quiet_wait_hearing(timeout_table[1], kApto);
    show_message(field_message, "Wait Start ...", kAttrAlert);

    SendStep step = asked ? SendStep{SendNext::go_on} : wait_for_start();
    if (step.next == SendNext::go_on) {
        show_error_count(transfer.error_count);
        step = open_and_describe(call, path);
    }
    if (step.next == SendNext::go_on) step = announce(call);
    // The ending goes back into the stream until it ends the call.
    while (step.next != SendNext::ended) {
        step = stream_blocks(call);
        if (step.next == SendNext::go_on) step = end_file(call);
    }
    return step.result;
}
