// receive_file: asking the sender to start, and answering its b_init.
#include <cstdio>
#include <cstring>
#include <ctime>

#include "control/settings.h"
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

namespace {

constexpr uint16_t kStartTries = 20;
constexpr int16_t kGotInit = -102;

// A path to store the file under must leave room for its working file, and
// its file name must fit the name field of b_apto.
bool path_fits(const char* path) {
    WorkingFile probe;
    return std::strlen(path) < kReceivePathSize && std::strlen(path + file_name_start(path)) < kNameLength &&
           name_working_file(probe, path);
}

void show_tries(uint16_t tries) { show_error_count(int16_t(tries)); }

// Asks for the file until a b_init comes. kGotInit, or a result.
int16_t ask_for_start(ReceiveCall& call) {
    call.tries = 0;
    while (call.tries < kStartTries) {
        if (old_mode)
            serial_put('S');
        else
            send_packet(kApto);
        for (;;) {
            start_time = uint32_t(std::time(nullptr));
            int16_t r = receive_packet(timeout_table[3], 0);
            if (r == kInit) {
                if (call.tries < kStartTries) return kGotInit;
                break;
            }
            if (r == kCan) {
                show_message(field_message, "Ctrl-X end", kAlert);
                return -2;
            }
            if (r == kEnd) {
                show_message(field_message, "End session", kPlain);
                for (int i = 0; i < 4; ++i) send_packet(kAck);
                return -3;
            }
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
                show_message(field_message, "User abort", kAlert);
                return -2;
            }
            if (!carrier_ok()) return abort_receive(call, "Time-out or carrier", kAlert);
            ++call.tries;
            show_tries(call.tries);
            if (console_mode) console_write("?");
            break;
        }
        if (call.tries > kStartTries) break;
    }
    show_message(field_message, "No start block", kAlert);
    send_packet(kCan);
    return -2;
}

}  // namespace

void show_number(uint32_t value, const ScreenField& field) {
    char text[12];
    std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(value));
    show_field(field, text);
}

int16_t answer_init(ReceiveCall& call, const char* path) {
    plain_announced_name(packets.b_init + kNameField, call.announced);
    call.target_known = false;
    if (!usable_header_byte(packets.b_init[kInitHeaderByte])) {
        // The CAN abort stops the sender repeating an announcement that cannot be taken.
        send_packet(kCan);
        show_message(field_message, "Bad header byte", kAlert);
        return -1;
    }
    if (path) {
        std::snprintf(call.target, sizeof call.target, "%s", path);  // receive_file checked that it fits
    } else if (call.announced[0] == '\0' || !target_in_directory(settings.rx_dir, sizeof settings.rx_dir,
                                                                 call.announced, call.target, sizeof call.target)) {
        show_message(field_message, "Can't open file", kAlert);
        return -1;
    }

    if (!disk_has_room(packets.b_init, call.target)) {
        show_message(field_message, "Disk FULL!", kAlert);
        return -1;
    }
    if (!name_working_file(call.work, call.target)) {
        show_message(field_message, "Can't open file", kAlert);
        return -1;
    }
    // Without recovery the old file is replaced, but only by a complete new one (on b_fend).
    if (settings.recovery && dos_file_exists(call.target)) {
        send_packet(kCan);
        show_message(field_message, "File exists", kAlert);
        return -1;
    }

    WorkingFileOwner owner{call.target, file_size, get_le32(packets.b_init + kInitTime)};
    if (!open_working_file(call.work, owner, settings.recovery != 0, call.offset)) {
        show_message(field_message, "Can't open file", kAlert);
        return -1;
    }
    call.target_known = true;
    if (!call.work.buffered) {
        send_packet(kCan);
        show_message(field_message, "No memory", kPlain);
        close_working_file(call.work);
        return -2;
    }

    show_message(field_file, call.announced, kPlain);
    show_number(file_size, field_total);

    put_le32(packets.b_ack + kPositionField, call.offset);
    start_offset = call.offset;
    send_packet(kAck);  // still under the header byte in use before this file's
    show_remaining(file_size - call.offset);
    return wait_first_byte(call);
}

int16_t receive_file(const char* path) {
    ReceiveCall call;
    call.result = -2;
    call.tries = 0;
    show_message(field_message, "Wait ready...", kAttrWait);

    std::memset(packets.b_apto + kNameField, 0, kNameLength);
    if (path) {
        if (!path_fits(path)) {
            show_message(field_message, "Path too long", kAlert);
            return -2;
        }
        // The sender looks the name up in its own directory: the file name is what it needs.
        const char* name = path + file_name_start(path);
        std::memcpy(packets.b_apto + kNameField, name, std::strlen(name));
    }

    reset_progress_bar();
    wait_line_quiet(timeout_table[1]);
    put_le32(packets.b_nak + kPositionField, 0);

    int16_t r = ask_for_start(call);
    if (r != kGotInit) return r;
    show_error_count(error_count);
    show_message(field_message, "On line ...", kPlain);

    for (;;) {
        r = answer_init(call, path);
        if (r == kGoStream) r = receive_stream(call);
        if (r != kAnswerAgain) break;
    }
    // A pause belongs to the stream it was asked for in; left set, it would
    // drop every byte of the next file (or run) before anyone reads the ring.
    rx_paused = 0;
    return r;
}
