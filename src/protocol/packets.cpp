// The packet templates: one fixed buffer per packet type, holding the values to
// send and those of the last packet of that type received.
#include "protocol/packets.h"

#include <cstdio>

#include "protocol/transfer_state.h"
#include "screen/status_screen.h"
#include "serial/serial.h"

PacketTemplates packets = {};

void reset_packets() { packets = PacketTemplates{}; }

namespace {

struct TemplateEntry {
    uint8_t code;
    uint8_t* buffer;
    uint8_t length;  // bytes before the CRC
    int16_t damaged;
};

// In the order of the wire table; damage results as the receiver reports them.
const TemplateEntry template_table[] = {
    {kReturn, packets.b_return, sizeof packets.b_return, -8}, {kInit, packets.b_init, sizeof packets.b_init, -2},
    {kFend, packets.b_fend, sizeof packets.b_fend, -7},       {kHeader, packets.b_header, sizeof packets.b_header, -5},
    {kCrc, packets.b_crc, sizeof packets.b_crc, -3},          {kAck, packets.b_ack, sizeof packets.b_ack, -6},
    {kXon, packets.b_xon, sizeof packets.b_xon, -10},         {kXoff, packets.b_xoff, sizeof packets.b_xoff, -9},
    {kNak, packets.b_nak, sizeof packets.b_nak, -4},          {kApto, packets.b_apto, sizeof packets.b_apto, -12},
    {kEnd, packets.b_end, sizeof packets.b_end, -11},
};

const TemplateEntry* find_template(uint8_t code) {
    for (const TemplateEntry& e : template_table)
        if (e.code == code) return &e;
    return nullptr;
}

}  // namespace

uint8_t* packet_template(uint8_t code, uint8_t& length) {
    const TemplateEntry* e = find_template(code);
    if (!e) {
        length = 0;
        return nullptr;
    }
    length = e->length;
    return e->buffer;
}

int16_t damage_result(uint8_t code) {
    const TemplateEntry* e = find_template(code);
    return e ? e->damaged : int16_t(-1);
}

void build_packets() {
    char text[8];
    std::snprintf(text, sizeof text, "%X", unsigned(header_byte));
    show_field(field_head, text);

    for (const TemplateEntry& e : template_table) {
        e.buffer[0] = header_byte;
        e.buffer[1] = e.code;
    }
    const uint8_t filler = uint8_t(256 - header_byte);
    packets.b_header[2] = filler;
    packets.b_xon[2] = filler;
    put_le16(packets.b_end + 2, uint16_t(65536 - header_byte));

    // From now on the b_xoff answers of the receive interrupt can be sent.
    xoff_sender = send_xoff_answer;
}
