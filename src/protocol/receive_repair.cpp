// Repairs of the data stream: the resend request and the pause of the sender.
#include "dos_client/dos_client.h"
#include "protocol/packets.h"
#include "protocol/progress.h"
#include "protocol/receive_steps.h"
#include "protocol/transfer_state.h"
#include "screen/bios_services.h"
#include "screen/status_screen.h"
#include "serial/serial.h"
#include "settings/settings.h"

namespace {

constexpr uint16_t kPauseAbove = 0x3E00;  // 512 bytes below the ring's size
constexpr uint16_t kXonTries = 10;
constexpr uint16_t kStaleTicks = 54;  // how long packets of the abandoned stream are read after a b_nak
constexpr uint16_t kQuietTicks = 4;   // a streaming sender's bytes come far closer together

// Takes the CAN bytes that follow a run: true when no other byte comes.
bool silent_after_cans() {
    for (;;) {
        if (serial_get(kQuietTicks) != 0) return true;
        if (last_byte != kCanByte) return false;
    }
}

}  // namespace

StreamStep request_resend(ReceiveCall& call) {
    if (console_mode) console_write("x");
    // Ours, not the template's: a damaged b_nak from the line overwrites that.
    const uint32_t nak_position = call.offset;
    call.tries = 0;
    rx_paused = 0;
    bool send = true;
    while (int32_t(call.tries) < settings.max_naks) {
        if (send) {
            put_le32(packets.b_nak + kPositionField, nak_position);
            send_packet(kNak);
            call.nak_mark = tick_count();
        }
        send = true;
        if (esc_pressed()) {
            send_packet(kCan);
            return abort_receive(call, "Quick 5xCTRL-X to abort", kAttrField);
        }
        if (!carrier_ok()) return abort_receive(call, "Time-out or carrier", kAttrAlert);
        if (transfer.error_count > settings.max_errors) return abort_receive(call, "Too many errors", kAttrAlert);

        int16_t r = receive_packet(timeout_table[3], 0);
        if (r == kReturn) {
            uint32_t position = get_le32(packets.b_return + kPositionField);
            // Data beyond what was checked is not in the working file: going
            // there would leave a hole. Ask again from the checked end.
            if (position > nak_position) {
                ++call.tries;
                continue;
            }
            if (position != nak_position) {
                call.offset = position;
                if (!seek_working_file(call.work, call.offset))
                    return abort_receive(call, "Disk write error", kAttrAlert);
            }
            call.count = 0;
            call.running_crc = 0;
            call.cans.clear();
            return StreamNext::next_byte;
        }
        if (r == kCan && !last_can_bare()) return abort_receive(call, "Ctrl-X abort", kAttrAlert, false);
        // CAN without a header byte may be data of the abandoned stream, which
        // goes on at once; after a stranger's (MOLHALT's) the line falls silent.
        if (r == kCan && silent_after_cans()) return abort_receive(call, "Ctrl-X abort", kAttrAlert);
        if (r < 0) {
            ++call.tries;
            continue;
        }
        // Data and packets of the abandoned stream are still coming in.
        if (ticks_since(call.nak_mark) <= kStaleTicks)
            send = false;
        else
            ++call.tries;
    }
    return abort_receive(call, "Naks without return", kAttrField);
}

StreamStep flow_control(ReceiveCall& call) {
    if (!rx_paused) {
        uint16_t fill = rx_waiting();
        if (fill > kPauseAbove) {
            rx_paused = 1;
            put_le32(packets.b_xoff + kPositionField, call.offset + fill + uint32_t(call.count));
            for (int i = 0; i < 3; ++i) send_packet(kXoff);
        }
        return StreamNext::after_byte;
    }
    if (rx_waiting() != 0) return StreamNext::after_byte;
    return resume_sender(call);
}

StreamStep resume_sender(ReceiveCall& call) {
    rx_paused = 0;
    call.tries = 0;
    for (;;) {
        send_packet(kXon);
        if (serial_get(timeout_table[3]) == 0) return StreamNext::byte_waiting;
        ++transfer.error_count;
        show_error_count(transfer.error_count);
        if (++call.tries >= kXonTries) return abort_receive(call, "Xoff/xon error", kAttrField);
    }
}
