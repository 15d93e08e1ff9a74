// The transfer run: screen, port, the files of one batch, statistics, alarm.
#include "control/transfer_run.h"

#include <cstdio>
#include <cstring>

#include "control/batch.h"
#include "control/entry.h"
#include "control/file_list.h"
#include "control/hot_keys.h"
#include "dos_client/dos_client.h"
#include "platform/devices/line.h"
#include "platform/pc.h"
#include "protocol/block_size.h"
#include "protocol/packets.h"
#include "protocol/transfer_state.h"
#include "resident/scroll.h"
#include "screen/bios_services.h"
#include "screen/speaker.h"
#include "screen/status_screen.h"
#include "screen/video.h"
#include "serial/serial.h"
#include "settings/settings.h"

// 0 stands for a run without a hot key; otherwise it holds the scan code that take_hot_key() read.
uint8_t hot_key_code = 0;
void (*foreground_transfer)() = transfer_run;

namespace {

char text_buffer[80];

// The hot key that started a pop-up is still unacknowledged at the keyboard.
void take_hot_key() {
    // The code is read before bit 7 of port 61h is pulsed, since that pulse lets the keyboard send
    // its next code.
    hot_key_code = pc::in8(0x60);
    uint8_t v = pc::in8(0x61);
    pc::out8(0x61, uint8_t(v | 0x80));
    delay_ticks(1);
    pc::out8(0x61, v);
    // End of interrupt for the controller. Without it the keyboard's IRQ 1 stays in service and
    // holds back the lower-priority lines, the serial IRQ 3 and 4 among them.
    pc::out8(0x20, 0x20);
}

// Only transfer opens the port. command_line_done ends the run without prompt or alarm, while
// no_transfer_alarm still gives both, unless bbs_mode is on.
enum class Dispatch { transfer, command_line_done, no_transfer_alarm };

Dispatch dispatch_hot_key() {
    switch (hot_key_code) {
    case 0: return Dispatch::transfer;
    case kHotSend:
        transmit = 1;
        parse_options(nullptr, 0);
        return Dispatch::transfer;
    case kHotReceive:
        transmit = 0;
        parse_options(nullptr, 0);
        return Dispatch::transfer;
    case kHotCommand: {
        show_field(field_packet, "Comand: /quit/p=i/b=300/bbs/...");
        if (!console_mode) set_colors(7, 1, status_target);
        show_message(field_message, "Comand: ", kAttrField);
        char* typed = screen_input(13, 11, text_buffer, 50);
        parse_options(typed, 1);
        return Dispatch::command_line_done;
    }
    default:
        // The code is shown as a signed byte, so E0h appears as "Cmd=-32".
        std::snprintf(text_buffer, sizeof text_buffer, "Cmd=%d", int(int8_t(hot_key_code)));
        show_field(field_packet, text_buffer);
        return Dispatch::no_transfer_alarm;
    }
}

// "File tx: " in the resident copy. Returns false when nothing is to be sent.
bool ask_resident_file(const char*& current) {
    if (!console_mode) set_colors(7, 1, status_target);
    show_message(field_message, "File tx: ", kAttrField);
    static char input[kTypedNameSize + 2];
    char* typed = screen_input(13, 12, input, 60);
    // The answer is copied into typed_name first, because the one-word list handed to
    // expand_file_list() points there. An empty answer ends the request without an alarm.
    std::snprintf(typed_name, sizeof typed_name, "%s", typed);
    if (typed_name[0] == 0) return false;
    const char* words[1] = {typed_name};
    uint16_t count = 1;
    if (!expand_file_list(count, words)) {
        show_message(field_message, "Error", kAttrAlert);
        alarm_until_key();
        return false;
    }
    current = name_list[0];
    return true;
}

void write_debug_dump() {
    std::FILE* f = dos_fopen("serial.dat", "wb");
    if (!f) return;
    // The whole ring is written as it lies in memory, so the oldest byte need not come first in
    // the file.
    std::fwrite(rx_ring.buffer, 1, kRingSize, f);
    std::fclose(f);
}

void end_of_run_prompt() {
    if (console_mode) {
        console_write("\r\nHit me ...");
    } else {
        set_position(15, 48, status_target);
        put_string("Hit-me ...            ", status_target);
    }
}

}  // namespace

// Runs once from screen set-up to screen restore. Whatever is refused on the way only skips steps:
// there is no early return, so the name list is released, the scroll stopped and the screen
// restored on every path.
void transfer_run() {
    const char* current = nullptr;
    // An expanded list wins over a single typed name. With neither, current stays null and is
    // handed to the batch like that.
    if (name_count != 0)
        current = name_list[0];
    else if (typed_name[0] != 0)
        current = typed_name;

    if (foreground_run) {
        // The flag serves one run only. The next entry finds it clear and takes its hot key from
        // the keyboard.
        foreground_run = 0;
        hot_key_code = 0;
    } else {
        take_hot_key();
    }

    draw_status_screen();
    scroll_line.scroll_on = msg_line;
    start_scroll();

    Dispatch what = dispatch_hot_key();
    bool port_opened = false;
    if (what == Dispatch::transfer) {
        if (!console_mode) {
            set_position(15, 48, status_target);
            put_string(port_label, status_target);
        }
        transfer.error_count = 0;
        transfer.naks_heard = 0;
        bool go = true;
        // A resident upload replaces current with the name asked for here. A false answer leaves
        // the port unopened.
        if (transmit == 1 && stay_resident) go = ask_resident_file(current);
        if (go) {
            if (!console_mode) show_cursor(0);
            open_port();
        }
        // A line that another program holds: its one message has been given
        // and there is nothing to run over it (program entry says so in the status).
        if (go && pc::line_busy_at(uart_ports.data)) {
            // port_opened is still false here, so the closing prompt and alarm are skipped as
            // well.
            close_port();
            go = false;
        }
        if (go) {
            port_opened = true;
            if (!console_mode) set_colors(15, 3, status_target);
            run_failures = 0;
            header_byte = kRunHeaderByte;
            build_packets();
            // Drops one waiting key at most; further ones stay in the buffer.
            if (key_waiting()) read_key();
            if (transmit == 0)
                run_receive_batch(current);
            else
                run_send_batch(current);
            // The carrier is asked about before close_port() gives up the line. A failed run whose
            // carrier test returns 0 is marked 2, and line statistics are updated only for a run
            // with no failures.
            if (run_failures != 0 && carrier_ok() == 0) run_failures = 2;
            close_port();
            if (run_failures == 0) update_line_stats();
        }
    }
    bool alarm = port_opened || what == Dispatch::no_transfer_alarm;
    if (alarm && !settings.bbs_mode) {
        end_of_run_prompt();
        alarm_until_key();
        // Reached only after the alarm, so bbs_mode suppresses the dump too.
        if (debug_dump) write_debug_dump();
    }
    release_name_list();
    stop_scroll(stay_resident ? 0 : 1);
    restore_status_screen();
}
