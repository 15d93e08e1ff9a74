// Receiving one control packet: hunting for the header byte or continuing after
// it, CAN runs, the CRC check, the status texts and the side effects.
#include <cstdio>

#include "protocol/packets.h"
#include "protocol/progress.h"
#include "protocol/progress_lines.h"
#include "protocol/transfer_state.h"
#include "screen/status_screen.h"
#include "serial/serial.h"

namespace {

constexpr int16_t kFailed = -1;
constexpr uint16_t kCanWindow = 4;  // ticks within which a CAN run must arrive

bool can_bare = false;

void show_packet(const char* text) { show_field(field_packet, text); }

// A packet text with the packet's position field in it.
void show_position(const char* format, const uint8_t* packet) {
    char text[48];
    std::snprintf(text, sizeof text, format, (unsigned long)get_le32(packet + kPositionField));
    show_packet(text);
}

// A name field ends at its first zero byte or, from a peer that did not end it, after its 13 bytes.
void copy_name(const uint8_t* field, char (&name)[kNameLength + 1]) {
    int i = 0;
    for (; i < kNameLength && field[i]; ++i) name[i] = char(field[i]);
    name[i] = '\0';
}

void show_received(uint8_t code) {
    char text[48];
    switch (code) {
    case kReturn:
        show_packet("Rx: b_return");
        show_progress(get_le32(packets.b_return + kPositionField));
        break;
    case kInit: {
        show_packet("Rx: b_init");
        char name[kNameLength + 1];
        copy_name(packets.b_init + kNameField, name);
        show_field(field_file, name);
        const uint32_t size = get_le32(packets.b_init + kInitSize);
        std::snprintf(text, sizeof text, "%lu", (unsigned long)size);
        show_field(field_total, text);
        std::snprintf(text, sizeof text, "%X", unsigned(packets.b_init[kInitHeaderByte]));
        show_field(field_head, text);
        transfer.file_size = size;
        progress_line_file(name, size);
        break;
    }
    case kFend:
        std::snprintf(text, sizeof text, "Rx: b_filend, Crc = %Xh", unsigned(get_le16(packets.b_fend + kFendDataCrc)));
        show_packet(text);
        break;
    case kHeader: show_packet("Rx: b_header"); break;
    case kCrc:
        show_packet("Rx: b_crc");
        show_progress(get_le32(packets.b_crc + kPositionField));
        break;
    case kAck: show_position("Rx: b_ack, Byt = %lu", packets.b_ack); break;
    case kXon: show_packet("Rx: b_xon"); break;
    case kXoff: show_packet("Rx: b_xoff"); break;
    case kNak: show_position("Rx: b_nak, Byt = %lu", packets.b_nak); break;
    case kApto: show_packet("Rx: b_apto"); break;
    case kEnd: show_packet("Rx: b_end"); break;
    }
}

}  // namespace

bool last_can_bare() { return can_bare; }

int16_t count_cans(uint16_t n) {
    start_deadline(kCanWindow);
    for (uint16_t i = 0; i < n; ++i)
        if (serial_get(0) != 0 || last_byte != kCanByte) return 0;
    return 1;
}

int16_t receive_packet(uint16_t limit, uint16_t mode) {
    const bool hunting = mode == 0;
    uint16_t crc = 0;
    uint8_t code = 0;
    uint8_t* fields = nullptr;
    uint8_t length = 0;

    const bool first_is_can = !hunting && last_byte == kCanByte;
    if (hunting) {
        last_byte = 0;
        start_deadline(limit);
    }
    for (;;) {
        if (hunting) {
            // The hunt goes on under whatever deadline is in force: a failed
            // count_cans leaves its own short one behind.
            while (last_byte != header_byte) {
                if (serial_get(0) != 0) return kFailed;
                if (last_byte == kCanByte && count_cans(3) == 1) {
                    can_bare = true;
                    return kCan;
                }
            }
        }
        crc = crc_update(0, last_byte);
        if (serial_get(mode) != 0) return kFailed;
        code = last_byte;
        fields = packet_template(code, length);
        if (fields) break;
        if (code == kCanByte) {
            can_bare = first_is_can;
            return count_cans(2) == 1 ? int16_t(kCan) : kFailed;
        }
        if (!hunting) return kFailed;
        last_byte = 0;
    }

    crc = crc_update(crc, code);
    // The fields are stored as they come, before the CRC says whether they are good.
    for (uint8_t i = 2; i < length; ++i) {
        if (serial_get(mode) != 0) return kFailed;
        fields[i] = last_byte;
        crc = crc_update(crc, last_byte);
    }

    if (serial_get(mode) != 0) return kFailed;
    if (last_byte != uint8_t(crc >> 8)) {
        if (serial_get(mode) != 0) return kFailed;
        return damage_result(code);
    }
    if (serial_get(mode) != 0) return kFailed;
    if (last_byte != uint8_t(crc & 0xFF)) return damage_result(code);

    show_received(code);
    return code;
}

bool packet_ends(const uint8_t* bytes, uint8_t n, uint8_t code) {
    uint8_t length = 0;
    uint8_t* fields = packet_template(code, length);
    if (!fields || n < length + 2) return false;
    const uint8_t* p = bytes + (n - length - 2);
    if (p[0] != header_byte || p[1] != code) return false;
    uint16_t crc = 0;
    for (uint8_t i = 0; i < length; ++i) crc = crc_update(crc, p[i]);
    if (p[length] != uint8_t(crc >> 8) || p[length + 1] != uint8_t(crc & 0xFF)) return false;
    for (uint8_t i = 2; i < length; ++i) fields[i] = p[i];
    show_received(code);
    return true;
}
