// send_file: one file to the receiving peer, from its start signal to the
// b_ack of its b_fend.
#include <cstdio>

#include "control/settings.h"
#include "protocol/block_size.h"
#include "protocol/packets.h"
#include "protocol/progress.h"
#include "protocol/send_call.h"
#include "protocol/transfer.h"
#include "protocol/transfer_state.h"
#include "screen/status_screen.h"
#include "serial/serial.h"

int16_t close_with(SendCall& call, int16_t result) {
    if (call.file) std::fclose(call.file);
    call.file = nullptr;
    return result;
}

int16_t abort_with_can(SendCall& call, const char* message, uint16_t attribute) {
    show_message(field_message, message, attribute);
    send_packet(kCan);
    return close_with(call, -2);
}

int16_t read_failure(SendCall& call) {
    // The file no longer holds what was announced: nothing unread goes out as data.
    return abort_with_can(call, "File read error", kAlert);
}

int16_t send_file(const char* path) {
    SendCall call;
    start_offset = 0;
    error_count = 0;
    call.block = next_block_size(0, 0, 1);
    reset_progress_bar();
    wait_line_quiet(timeout_table[1]);
    show_message(field_message, "Wait Start ...", kAlert);

    int16_t r = wait_for_start();
    if (r != kStepDone) return r;

    show_error_count(error_count);
    r = open_and_describe(call, path);
    if (r != kStepDone) return r;

    r = announce(call);
    if (r != kStepDone) return r;

    for (;;) {
        r = stream_blocks(call);
        if (r != kStepDone) return r;
        r = end_file(call);
        if (r != kStreamAgain) return r;
    }
}
