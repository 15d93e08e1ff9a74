// The data stream of a receive: raw data bytes into block_buffer, the packets
// mixed into the stream read byte by byte, each block written once checked.
#include <strings.h>

#include <cstdio>

#include "dos_client/dos_client.h"
#include "protocol/header_byte.h"
#include "protocol/packets.h"
#include "protocol/progress.h"
#include "protocol/receive_steps.h"
#include "protocol/transfer_log.h"
#include "protocol/transfer_state.h"
#include "screen/bios_services.h"
#include "screen/status_screen.h"
#include "serial/serial.h"
#include "settings/settings.h"

namespace {

constexpr uint16_t kCanFollowTicks = 2;

// CAN bytes written into the sender's line (MOLHALT) ended the transfer.
// The sender knows nothing of them: it gets the CAN abort too.
Ended halted(ReceiveCall& call) { return abort_receive(call, "Ctrl-X abort", kAttrAlert); }

// Data beyond block_buffer: no sender sends that much in one block, so CAN
// crowded in it are a stranger's.
StreamStep overflow(ReceiveCall& call) {
    if (call.cans.halted(uint32_t(call.count) + 1, uint32_t(call.count))) return halted(call);
    return request_resend(call);
}

// CAN bytes that follow at once, up to `most`; a byte that is none is taken too.
uint16_t cans_following(uint16_t most) {
    uint16_t n = 0;
    while (n < most && serial_get(kCanFollowTicks) == 0 && last_byte == kCanByte) ++n;
    return n;
}

// A packet that failed its check: CAN crowded into it were a stranger's.
StreamStep damaged_packet(ReceiveCall& call, uint16_t cans_in) {
    if (cans_in > 0 && cans_in + cans_following(kCanCrowd) >= kCanCrowd) return halted(call);
    return request_resend(call);
}

// A block that failed its check where the sender closed it at `sent`.
StreamStep failed_check(ReceiveCall& call, uint32_t sent) {
    if (call.cans.halted(call.offset + uint32_t(call.count), sent)) return halted(call);
    return request_resend(call);
}

StreamStep take_data_byte(ReceiveCall& call) {
    call.cans.take(last_byte);
    if (call.count >= int16_t(kBlockBufferSize)) return overflow(call);
    block_buffer[call.count++] = last_byte;
    call.running_crc = crc_update(call.running_crc, last_byte);
    return flow_control(call);
}

// Results of 32,768,000 bytes and more would not stay positive in 16 bits.
int16_t length_result(uint32_t length) {
    uint32_t thousands = length / 1000;
    return int16_t(thousands > 32767 ? 32767 : thousands);
}

StreamStep on_header(ReceiveCall& call) {
    show_field(field_packet, "Rx: b_header");
    call.cans.take(header_byte);
    if (call.count >= int16_t(kBlockBufferSize)) return overflow(call);
    block_buffer[call.count++] = header_byte;
    call.running_crc = crc_update(call.running_crc, header_byte);
    return StreamNext::after_byte;
}

StreamStep on_crc(ReceiveCall& call) {
    show_field(field_packet, "Rx: b_crc");
    show_number(uint32_t(call.count), field_block);
    uint32_t position = get_le32(packets.b_crc + kPositionField);
    if (get_le16(packets.b_crc + kCrcDataCrc) != call.running_crc) return failed_check(call, position);
    if (console_mode) console_write(".");
    show_progress(position);
    // The block must end where the data taken in ends, and within the announced file.
    if (uint64_t(call.offset) + uint64_t(call.count) != position || position > transfer.file_size) {
        show_message(field_message, "Offset error", kAttrAlert);
        return request_resend(call);
    }
    if (call.count > 0 && !write_working_file(call.work, block_buffer, uint16_t(call.count)))
        return abort_receive(call, "Disk write error", kAttrAlert);
    call.offset = position;
    call.count = 0;
    call.cans.clear();
    return StreamNext::after_byte;
}

StreamStep on_fend(ReceiveCall& call) {
    char text[32];
    uint16_t data_crc = get_le16(packets.b_fend + kFendDataCrc);
    std::snprintf(text, sizeof text, "Rx: b_fend, Crc = %Xh", unsigned(data_crc));
    show_field(field_packet, text);
    if (data_crc != call.running_crc) return failed_check(call, transfer.file_size);
    // A file that ends short of (or past) its announced size is not complete.
    if (uint64_t(call.offset) + uint64_t(call.count) != transfer.file_size) {
        show_message(field_message, "Offset error", kAttrAlert);
        return request_resend(call);
    }

    // Nothing is acknowledged before all of it is on the disk.
    uint32_t ack_position = call.offset;
    if (call.count > 0 && !write_working_file(call.work, block_buffer, uint16_t(call.count)))
        return abort_receive(call, "Disk write error", kAttrAlert);
    call.offset += uint32_t(call.count);
    call.count = 0;
    if (!finish_working_file(call.work)) return abort_receive(call, "Disk write error", kAttrAlert);

    put_le32(packets.b_ack + kPositionField, ack_position);
    send_packet(kAck);
    show_message(field_message, "Normal end", kAttrField);
    // A target named NAME.BAD is its own working file: it is already in place.
    bool in_place = strcasecmp(call.work.path, call.target) == 0;
    // The old file a receive without recovery replaces goes only now that the new one is whole.
    if (!in_place && !settings.recovery && dos_file_exists(call.target)) dos_delete_file(call.target);
    if (!in_place && !dos_rename_file(call.work.path, call.target)) {
        show_message(field_message, "Can't rename file", kAttrAlert);
        log_transfer(call.target, -1, 0);
        return ended(-2);
    }
    forget_working_record(call.work);
    log_transfer(call.target, 0, 0);
    confirmed_end = ConfirmedEnd{true, header_byte, data_crc, ack_position};
    return ended(length_result(call.offset));
}

// The sender ended the batch in the middle of the file. What no b_crc has
// checked is dropped, so that a later resume builds on checked data only.
StreamStep on_end(ReceiveCall& call) {
    call.count = 0;
    close_working_file(call.work);
    show_message(field_message, "Abnormal end", kAttrField);
    send_packet(kCan);
    return ended(-3);
}

StreamStep on_return(ReceiveCall& call) {
    show_field(field_packet, "Rx: b_ret!");
    uint32_t position = get_le32(packets.b_return + kPositionField);
    // Only data the working file holds can be gone back to.
    if (position > call.offset) return request_resend(call);
    call.offset = position;
    if (!seek_working_file(call.work, call.offset)) return abort_receive(call, "Disk write error", kAttrAlert);
    call.count = 0;
    call.running_crc = 0;
    call.cans.clear();
    return StreamNext::after_byte;
}

StreamStep on_init(ReceiveCall& call) {
    show_field(field_packet, "Rx: b_init");
    // The same announcement again: the sender never heard our b_ack. The
    // working file it was answered with stays as it is.
    if (repeats_answered_init(call)) return StreamNext::same_file;
    // One that cannot be used is refused by the answer, under the header byte still in use.
    if (usable_header_byte(packets.b_init[kInitHeaderByte])) header_byte = packets.b_init[kInitHeaderByte];
    delete_working_file(call.work);
    transfer.file_size = get_le32(packets.b_init + kInitSize);
    char text[4];
    std::snprintf(text, sizeof text, "%X", unsigned(header_byte));
    show_field(field_head, text);
    return StreamNext::new_file;
}

}  // namespace

StreamStep read_stream_packet(ReceiveCall& call) {
    uint16_t check = crc_update(0, last_byte);
    if (paused_and_drained()) return request_resend(call);
    if (serial_get(0) != 0) return abort_receive(call, "Time-out after header", kAttrField);
    uint8_t code = last_byte;
    switch (code) {
    case kReturn:
    case kInit:
    case kFend:
    case kHeader:
    case kCrc:
    case kEnd: break;
    case kCanByte:
        // The header byte and six CAN: the sender's own abort. More than six
        // were (also) a stranger's, and the sender gets the CAN abort too.
        if (count_cans(4)) return abort_receive(call, "Ctrl-X abort", kAttrAlert, cans_following(2) == 2);
        show_message(field_message, "Rx: ?", kAttrField);
        return request_resend(call);
    default: show_message(field_message, "Rx: ?", kAttrField); return request_resend(call);
    }

    uint8_t length = 0;
    uint8_t* fields = packet_template(code, length);
    check = crc_update(check, code);
    uint16_t cans_in = 0;
    for (uint8_t i = 2; i < length + 2; ++i) {
        // A packet cut by a pause: its rest was dropped, so it is damage, not a time-out.
        if (paused_and_drained()) return request_resend(call);
        if (serial_get(0) != 0) return abort_receive(call, "Time-out in block", kAttrField);
        if (last_byte == kCanByte) ++cans_in;
        if (i < length) {
            fields[i] = last_byte;
            check = crc_update(check, last_byte);
        } else if (last_byte != uint8_t(i == length ? check >> 8 : check & 0xFF)) {
            return damaged_packet(call, cans_in);
        }
    }

    switch (code) {
    case kHeader: return on_header(call);
    case kCrc: return on_crc(call);
    case kFend: return on_fend(call);
    case kEnd: return on_end(call);
    case kReturn: return on_return(call);
    default: return on_init(call);
    }
}

ReceiveStep receive_stream(ReceiveCall& call) {
    header_byte = packets.b_init[kInitHeaderByte];
    build_packets();
    if (!seek_working_file(call.work, call.offset)) return abort_receive(call, "Disk write error", kAttrAlert);
    call.running_crc = 0;
    call.count = 0;
    call.cans.clear();

    StreamStep step = StreamNext::byte_waiting;
    for (;;) {
        switch (step.next) {
        case StreamNext::next_byte:
            // The pause is lifted once the ring is empty, also when its last bytes were a packet.
            if (paused_and_drained())
                step = resume_sender(call);
            else if (serial_get(timeout_table[15]) != 0)
                return abort_receive(call, "Time-out or carrier", kAttrAlert);
            else
                step = StreamNext::byte_waiting;
            break;
        case StreamNext::byte_waiting:
            step = last_byte == header_byte ? read_stream_packet(call) : take_data_byte(call);
            break;
        case StreamNext::after_byte:
            if (esc_pressed()) {
                send_packet(kCan);
                return abort_receive(call, "Quick 5xCTRL-X to abort", kAttrField);
            }
            if (!carrier_ok()) return abort_receive(call, "Time-out or carrier", kAttrAlert);
            step = StreamNext::next_byte;
            break;
        case StreamNext::new_file: return ReceiveNext::answer_init;
        case StreamNext::same_file: return ReceiveNext::ack_again;
        case StreamNext::ended: return ended(step.result);
        }
    }
}
