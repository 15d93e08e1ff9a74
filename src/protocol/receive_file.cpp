// receive_file: asking the sender to start, and answering its b_init.
#include <cstdio>
#include <cstring>
#include <ctime>

#include "dos_client/dos_client.h"
#include "protocol/header_byte.h"
#include "protocol/packets.h"
#include "protocol/progress.h"
#include "protocol/receive_call.h"
#include "protocol/transfer.h"
#include "protocol/transfer_state.h"
#include "screen/bios_services.h"
#include "screen/status_screen.h"
#include "serial/serial.h"
#include "settings/settings.h"

namespace {

constexpr uint16_t kStartTries = 20;
// A path to store the file under must leave room for its working file, and
// its file name must fit the name field of b_apto.
bool path_fits(const char* path) {
    WorkingFile probe;
    return std::strlen(path) < kPathSize && std::strlen(file_name(path)) < kNameLength &&
           name_working_file(probe, path);
}

void show_tries(uint16_t tries) { show_error_count(int16_t(tries)); }

// The b_fend of the file just received, again: the sender did not hear our
// b_ack. It is confirmed once more, so that it does not count a file as
// failed that arrived whole.
bool confirm_end_again() {
    if (!confirmed_end.valid || confirmed_end.header != header_byte ||
        get_le16(packets.b_fend + kFendDataCrc) != confirmed_end.crc)
        return false;
    put_le32(packets.b_ack + kPositionField, confirmed_end.position);
    send_packet(kAck);
    return true;
}

// The sender ended the batch.
Ended end_session() {
    show_message(field_message, "End session", kAttrField);
    for (int i = 0; i < 4; ++i) send_packet(kAck);
    return ended(-3);
}

// The quiet-line wait before asking. Right after a file that arrived whole,
// the sender's b_end of the batch comes into it: heard there, it is answered
// at once instead of after our b_apto and its repeat.
bool batch_ended_in_quiet_wait() {
    const bool after_file = !old_mode && confirmed_end.valid && confirmed_end.header == header_byte;
    if (after_file) return quiet_wait_hearing(timeout_table[1], kEnd);
    wait_line_quiet(timeout_table[1]);
    return false;
}

// Asks for the file until a b_init comes. answer_init, or a result.
ReceiveStep ask_for_start(ReceiveCall& call) {
    call.tries = 0;
    while (call.tries < kStartTries) {
        if (old_mode)
            serial_put('S');
        else
            send_packet(kApto);
        for (;;) {
            transfer.start_time = uint32_t(std::time(nullptr));
            int16_t r = receive_packet(timeout_table[3], 0);
            // Waiting again, without another b_apto: the sender moves on to its next file.
            if (r == kFend && confirm_end_again()) continue;
            if (r == kInit) {
                if (call.tries < kStartTries) return ReceiveNext::answer_init;
                break;
            }
            if (r == kCan) {
                show_message(field_message, "Ctrl-X end", kAttrAlert);
                return ended(-2);
            }
            if (r == kEnd) return end_session();
            if (r == damage_result(kInit)) {
                // The sender repeats its b_init by itself: wait again without another b_apto.
                send_packet(kNak);
                ++call.tries;
                show_tries(call.tries);
                if (call.tries > kStartTries) break;
                continue;
            }
            if (esc_pressed()) {
                send_packet(kCan);
                show_message(field_message, "User abort", kAttrAlert);
                return ended(-2);
            }
            if (!carrier_ok()) return abort_receive(call, "Time-out or carrier", kAttrAlert);
            ++call.tries;
            show_tries(call.tries);
            if (console_mode) console_write("?");
            break;
        }
        if (call.tries > kStartTries) break;
    }
    show_message(field_message, "No start block", kAttrAlert);
    send_packet(kCan);
    return ended(-2);
}

}  // namespace

void show_number(uint32_t value, const ScreenField& field) {
    char text[12];
    std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(value));
    show_field(field, text);
}

ReceiveStep answer_init(ReceiveCall& call, const char* path) {
    confirmed_end.valid = false;  // another file is announced
    plain_announced_name(packets.b_init + kNameField, call.announced);
    call.target_known = false;
    if (!usable_header_byte(packets.b_init[kInitHeaderByte])) {
        // The CAN abort stops the sender repeating an announcement that cannot be taken.
        send_packet(kCan);
        show_message(field_message, "Bad header byte", kAttrAlert);
        return ended(-1);
    }
    if (path) {
        std::snprintf(call.target, sizeof call.target, "%s", path);  // receive_file checked that it fits
    } else if (call.announced[0] == '\0' ||
               !join_path(settings.rx_dir, sizeof settings.rx_dir, call.announced, call.target, sizeof call.target)) {
        show_message(field_message, "Can't open file", kAttrAlert);
        return ended(-1);
    }

    if (!disk_has_room(packets.b_init, call.target)) {
        show_message(field_message, "Disk FULL!", kAttrAlert);
        return ended(-1);
    }
    if (!name_working_file(call.work, call.target)) {
        show_message(field_message, "Can't open file", kAttrAlert);
        return ended(-1);
    }
    // Without recovery the old file is replaced, but only by a complete new one (on b_fend).
    if (settings.recovery && dos_file_exists(call.target)) {
        send_packet(kCan);
        show_message(field_message, "File exists", kAttrAlert);
        return ended(-1);
    }

    WorkingFileOwner owner{call.target, transfer.file_size, get_le32(packets.b_init + kInitTime)};
    if (!open_working_file(call.work, owner, settings.recovery != 0, call.offset)) {
        show_message(field_message, "Can't open file", kAttrAlert);
        return ended(-1);
    }
    call.target_known = true;
    std::memcpy(call.answered_init, packets.b_init, sizeof call.answered_init);
    if (!call.work.buffered) {
        send_packet(kCan);
        show_message(field_message, "No memory", kAttrField);
        close_working_file(call.work);
        return ended(-2);
    }

    show_message(field_file, call.announced, kAttrField);
    show_number(transfer.file_size, field_total);

    put_le32(packets.b_ack + kPositionField, call.offset);
    transfer.start_offset = call.offset;
    send_packet(kAck);  // still under the header byte in use before this file's
    show_remaining(transfer.file_size - call.offset);
    return wait_first_byte(call);
}

ReceiveStep acknowledge_again(ReceiveCall& call) {
    put_le32(packets.b_ack + kPositionField, call.offset);
    send_packet(kAck);
    return wait_first_byte(call);
}

bool repeats_answered_init(const ReceiveCall& call) {
    if (!call.target_known) return false;
    const uint8_t* now = packets.b_init;
    const uint8_t* then = call.answered_init;
    // The reserved bytes 15 and 21 are not read.
    return std::memcmp(now + kNameField, then + kNameField, size_t(kNameLength)) == 0 &&
           std::memcmp(now + kInitTime, then + kInitTime, 4) == 0 && now[kInitHeaderByte] == then[kInitHeaderByte] &&
           std::memcmp(now + kInitSize, then + kInitSize, 4) == 0;
}

int16_t receive_file(const char* path) {
    ReceiveCall call;
    call.tries = 0;
    show_message(field_message, "Wait ready...", kAttrWait);

    std::memset(packets.b_apto + kNameField, 0, kNameLength);
    if (path) {
        if (!path_fits(path)) {
            show_message(field_message, "Path too long", kAttrAlert);
            return -2;
        }
        // The sender looks the name up in its own directory: the file name is what it needs.
        const char* name = file_name(path);
        std::memcpy(packets.b_apto + kNameField, name, std::strlen(name));
    }

    reset_progress_bar();
    if (batch_ended_in_quiet_wait()) return end_session().result;
    put_le32(packets.b_nak + kPositionField, 0);

    ReceiveStep step = ask_for_start(call);
    if (step.next == ReceiveNext::answer_init) {
        show_error_count(transfer.error_count);
        show_message(field_message, "On line ...", kAttrField);
    }
    for (;;) {
        switch (step.next) {
        case ReceiveNext::answer_init: step = answer_init(call, path); break;
        case ReceiveNext::ack_again: step = acknowledge_again(call); break;
        case ReceiveNext::stream: step = receive_stream(call); break;
        case ReceiveNext::ended:
            // A pause belongs to the stream it was asked for in; left set, it would
            // drop every byte of the next file (or run) before anyone reads the ring.
            rx_paused = 0;
            return step.result;
        }
    }
}
