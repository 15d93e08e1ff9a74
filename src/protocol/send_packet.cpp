// Sending one control packet: the status texts, the side effects, the bytes.
#include <cstdio>

#include "protocol/packets.h"
#include "protocol/progress.h"
#include "protocol/progress_lines.h"
#include "protocol/transfer_state.h"
#include "screen/status_screen.h"
#include "serial/serial.h"

namespace {

void show_packet(const char* text) { show_field(field_packet, text); }

// A packet text with the packet's position field in it.
void show_position(const char* format, const uint8_t* packet) {
    char text[48];
    std::snprintf(text, sizeof text, format, (unsigned long)get_le32(packet + kPositionField));
    show_packet(text);
}

void show_sent(uint8_t code) {
    char text[48];
    switch (code) {
    case kReturn:
        show_packet("Tx: b_return");
        show_progress(get_le32(packets.b_return + kPositionField));
        break;
    case kInit: {
        show_packet("Tx: b_init");
        char name[kNameLength + 1] = {};
        for (int i = 0; i < kNameLength && packets.b_init[kNameField + i]; ++i)
            name[i] = char(packets.b_init[kNameField + i]);
        show_message(field_file, name, kAttrField);
        std::snprintf(text, sizeof text, "%lu", (unsigned long)get_le32(packets.b_init + kInitSize));
        show_field(field_total, text);
        std::snprintf(text, sizeof text, "%X", unsigned(packets.b_init[kInitHeaderByte]));
        show_field(field_head, text);
        progress_line_file(name, get_le32(packets.b_init + kInitSize));
        break;
    }
    case kFend:
        std::snprintf(text, sizeof text, "Tx: b_fend, Crc = %Xh", unsigned(get_le16(packets.b_fend + kFendDataCrc)));
        show_packet(text);
        break;
    case kHeader: show_packet("Tx: b_header"); break;
    case kCrc:
        show_packet("Tx: b_crc");
        show_progress(get_le32(packets.b_crc + kPositionField));
        break;
    case kAck: show_position("Tx: b_ack, Byt = %lu", packets.b_ack); break;
    case kXon: show_packet("Tx: b_xon"); break;
    case kXoff: show_packet("Tx: b_xoff"); break;
    case kNak:
        show_position("Tx: b_nak, Byt = %lu", packets.b_nak);
        transfer.error_count = int16_t(transfer.error_count + 1);
        show_error_count(transfer.error_count);
        break;
    case kApto: show_packet("Tx: b_apto"); break;
    case kEnd: show_packet("Tx: b_end"); break;
    }
}

void send_can_abort() {
    begin_packet();
    serial_put(header_byte);
    for (int i = 0; i < 6; ++i) serial_put(kCanByte);
    end_packet();
}

// The packet of `code`; with `flush`, whatever the peer sent before it starts is dropped.
void send_coded(int16_t code, bool flush) {
    if (code == kCan) {
        send_can_abort();
        return;
    }
    if (code < 0 || code > 255) return;
    uint8_t length = 0;
    const uint8_t* bytes = packet_template(uint8_t(code), length);
    if (!bytes) return;

    // Answers the receive interrupt owes go out before or after, never inside.
    begin_packet();
    show_sent(uint8_t(code));

    // Only what came before is dropped: an answer that arrives while the
    // packet goes out (a b_ack crossing a repeated b_init, a b_nak crossing a
    // b_fend or b_crc) is kept for the caller.
    if (flush) rx_flush();
    uint16_t crc = 0;
    for (uint8_t i = 0; i < length; ++i) {
        serial_put(bytes[i]);
        crc = crc_update(crc, bytes[i]);
    }
    serial_put(uint8_t(crc >> 8));
    serial_put(uint8_t(crc & 0xFF));
    end_packet();
}

}  // namespace

// Whatever the peer sent before this packet is answered by it; a b_xoff goes
// out while the stream still arrives, so the ring is kept then.
void send_packet(int16_t code) { send_coded(code, code != kXoff); }

void send_packet_keeping_ring(int16_t code) { send_coded(code, false); }

void send_xoff_answer() { send_packet(kXoff); }
