// The sender's wait for the receiver's start: b_apto, or the single 'S' of the
// older protocol.
#include "protocol/packets.h"
#include "protocol/progress.h"
#include "protocol/send_call.h"
#include "screen/bios_services.h"
#include "screen/status_screen.h"
#include "serial/serial.h"
#include "settings/settings.h"

namespace {

constexpr uint16_t kStartTries = 45;
constexpr int kCansToGiveUp = 5;

Ended no_start() {
    show_message(field_message, "No Start", kAttrField);
    return ended(-2);
}

SendStep wait_for_s() {
    last_byte = 0;
    // One deadline for the whole wait, however many bytes come meanwhile.
    start_deadline(timeout_table[45]);
    int cans = 0;
    for (;;) {
        if (last_byte == 'S') return SendNext::go_on;
        if (serial_get(0) != 0) return no_start();
        if (last_byte == kCanByte) {
            if (++cans == kCansToGiveUp) return no_start();
        } else {
            cans = 0;
        }
        if (esc_pressed()) return no_start();
    }
}

SendStep wait_for_apto() {
    uint16_t tries = 0;
    for (;;) {
        if (esc_pressed()) return no_start();
        if (!carrier_ok()) {
            show_message(field_message, "Carrier?", kAttrField);
            return ended(-2);
        }
        int16_t r = receive_packet(timeout_table[1], 0);
        if (r == kApto) return SendNext::go_on;
        if (r == kEnd) return ended(-3);
        if (r == kCan) return ended(-1);
        if (r == damage_result(kApto)) {
            send_packet(kNak);
            if (++tries == kStartTries) return ended(-1);
        } else if (r == -1) {
            if (++tries == kStartTries) return no_start();
            show_error_count(int16_t(tries));
            // The receiver asks again only after its own wait for b_init: a
            // b_apto that comes in this short wait is the start.
            if (quiet_wait_hearing(3, kApto)) return SendNext::go_on;
        } else {
            return no_start();
        }
    }
}

}  // namespace

SendStep wait_for_start() { return old_mode ? wait_for_s() : wait_for_apto(); }
