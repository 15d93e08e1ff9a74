// The data stream: blocks of raw bytes each closed by b_crc, with the
// receiver's interruptions: b_nak (go back), b_xoff (pause), CAN (abort).
#include <cstdio>

#include "dos_client/dos_client.h"
#include "protocol/block_size.h"
#include "protocol/packets.h"
#include "protocol/progress.h"
#include "protocol/send_call.h"
#include "protocol/transfer_state.h"
#include "screen/bios_services.h"
#include "screen/status_screen.h"
#include "serial/serial.h"
#include "settings/settings.h"

namespace {

constexpr uint8_t kPauseLimit = 10;

// Where a block goes on after the receiver spoke.
enum class BlockNext : uint8_t {
    next_byte,  // go on with the next byte of the block
    went_back,  // the block in progress is dropped
    ended,
};
using BlockStep = Step<BlockNext>;

BlockStep back(SendCall& call) {
    SendStep step = go_back(call, true);
    if (step.next == SendNext::ended) return ended(step.result);
    return BlockNext::went_back;
}

// b_xoff came: wait for b_xon, or for the pause to run out.
BlockStep pause(SendCall& call) {
    for (;;) {
        if (++call.pauses > kPauseLimit) return abort_with_can(call, "Xoff time out", kAttrField);
        int16_t r;
        do {
            r = receive_packet(timeout_table[15], 0);
        } while (r == kXoff);  // the receiver sends three, and one per byte it dropped
        if (r == kXon || r == -1) {
            call.pauses = 0;
            return BlockNext::next_byte;
        }
        if (r == kNak) return back(call);
        if (r == kCan) return aborted_by_receiver(call);
    }
}

// A byte is waiting between two data bytes: a packet from the receiver, or noise.
BlockStep answer_line(SendCall& call) {
    if (serial_get(1) != 0) return BlockNext::next_byte;
    if (last_byte != header_byte && last_byte != kCanByte) return BlockNext::next_byte;
    switch (receive_packet(0, 2)) {
    case kNak: return back(call);
    case kXoff: return pause(call);
    case kCan: return aborted_by_receiver(call);
    case kFend: show_message(field_message, "Ctrl-X abort", kAttrAlert); return close_with(call, -2);
    default: return BlockNext::next_byte;
    }
}

// What the receiver sent before the b_return goes (answers to the stream it
// abandoned), but is read first: a receiver that gives up at this b_nak, or
// at a repeat of it, sends its CAN abort right behind it. A packet begun
// among the bytes waiting is read to its end; what comes after stays for the
// stream, so the b_return itself drops nothing.
bool abort_among_waiting() {
    for (uint16_t waiting = rx_waiting(); waiting > 0 && !rx_empty(); --waiting) {
        if (serial_get(1) != 0) return false;
        if (last_byte != header_byte && last_byte != kCanByte) continue;
        if (receive_packet(0, 2) == kCan) return true;
    }
    return false;
}

void show_block_size(int16_t block) {
    char text[8];
    std::snprintf(text, sizeof text, "%d", int(block));
    show_field(field_block, text);
}

// One block from call.offset: its bytes, then b_crc. go_on (also when the
// block was dropped for a go-back), or a result.
SendStep send_block(SendCall& call) {
    if (console_mode) console_write(".");
    // Whatever the sizing says, a block fits block_buffer.
    if (call.block > int16_t(kBlockBufferSize)) call.block = int16_t(kBlockBufferSize);
    if (call.block < 1) call.block = 1;
    if (call.size - call.offset < uint32_t(call.block)) call.block = int16_t(call.size - call.offset);
    size_t want = size_t(call.block);
    if (std::fread(block_buffer, 1, want, call.file) != want) return read_failure(call);
    show_block_size(call.block);

    for (size_t i = 0; i < want; ++i) {
        uint8_t b = block_buffer[i];
        last_byte = b;
        if (b == header_byte)
            send_packet(kHeader);
        else
            serial_put(b);
        call.running_crc = crc_update(call.running_crc, b);
        ++call.offset;
        if (esc_pressed()) return abort_with_can(call, "User abort", kAttrAlert);
        if (!carrier_ok()) return carrier_lost(call);
        if (rx_empty()) continue;
        BlockStep step = answer_line(call);
        switch (step.next) {
        case BlockNext::next_byte: break;
        case BlockNext::went_back: return SendNext::go_on;
        case BlockNext::ended: return ended(step.result);
        }
    }

    put_le32(packets.b_crc + kPositionField, call.offset);
    put_le16(packets.b_crc + kCrcDataCrc, call.running_crc);
    send_packet(kCrc);
    call.block = next_block_size(call.offset, call.block, 0);
    return SendNext::go_on;
}

}  // namespace

SendStep go_back(SendCall& call, bool mark_console) {
    uint32_t position = get_le32(packets.b_nak + kPositionField);
    // A receiver cannot have checked what was never sent: go back no further
    // forward than the next byte to send.
    if (position > call.offset) position = call.offset;
    call.offset = position;
    if (transfer.naks_heard < UINT16_MAX) ++transfer.naks_heard;
    call.went_back = true;
    call.nak_mark = tick_count();
    if (abort_among_waiting()) return aborted_by_receiver(call);
    if (std::fseek(call.file, long(position), SEEK_SET) != 0) return read_failure(call);
    call.running_crc = 0;
    put_le32(packets.b_return + kPositionField, position);
    send_packet_keeping_ring(kReturn);
    transfer.error_count = int16_t(transfer.error_count + 1);
    show_error_count(transfer.error_count);
    call.block = next_block_size(position, call.block, -1);
    if (mark_console && console_mode) console_write("x");
    return SendNext::go_on;
}

SendStep stream_blocks(SendCall& call) {
    while (call.offset < call.size) {
        SendStep step = send_block(call);
        if (step.next != SendNext::go_on) return step;
    }
    return SendNext::go_on;
}
