// The wire format: header byte, packet templates, CRC-16/XMODEM, and the
// operations that send and receive control packets.
#pragma once

#include <cstdint>

enum PacketCode : uint8_t {
    kReturn = 1,
    kInit = 2,
    kFend = 3,
    kHeader = 4,
    kCrc = 5,
    kAck = 6,
    kXon = 17,
    kXoff = 19,
    kNak = 21,
    kCan = 24,  // the abort burst: header byte and six CAN bytes, no code, no CRC
    kApto = 65,
    kEnd = 70,
};
constexpr uint8_t kCanByte = 0x18;

extern const uint16_t crc_table[256];
inline uint16_t crc_update(uint16_t crc, uint8_t b) {
    return uint16_t(crc_table[uint8_t((crc >> 8) ^ b)] ^ uint16_t(crc << 8));
}

// One template per packet type, without the CRC: byte 0 header, byte 1 code, then fields.
struct PacketTemplates {
    uint8_t b_return[6];  // position 2..5
    uint8_t b_init[26];   // name 2..14, reserved 15, time 16..19, file header byte 20, reserved 21, size 22..25
    uint8_t b_fend[4];    // data CRC 2..3
    uint8_t b_header[3];  // filler 2
    uint8_t b_crc[8];     // position 2..5, data CRC 6..7
    uint8_t b_ack[6];     // position 2..5
    uint8_t b_xon[3];     // filler 2
    uint8_t b_xoff[6];    // position 2..5
    uint8_t b_nak[6];     // position 2..5
    uint8_t b_apto[15];   // name 2..14
    uint8_t b_end[4];     // filler 2..3
};
extern PacketTemplates packets;

constexpr int kNameField = 2, kNameLength = 13;
constexpr int kInitTime = 16, kInitHeaderByte = 20, kInitSize = 22;
constexpr int kPositionField = 2, kCrcDataCrc = 6, kFendDataCrc = 2;

// The template of a code and its length before the CRC; nullptr for an unknown code.
uint8_t* packet_template(uint8_t code, uint8_t& length);
// -1, -2, ... : the result receive_packet gives for a packet of this code with a bad CRC.
int16_t damage_result(uint8_t code);

inline uint32_t get_le32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline void put_le32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
inline uint16_t get_le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline void put_le16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

// All templates zero: nothing sent or received yet.
void reset_packets();
void build_packets();
void send_packet(int16_t code);
// One b_xoff: the answer the receive interrupt owes for a byte it dropped
// while paused, sent by the serial driver between packets (build_packets
// hands it over).
void send_xoff_answer();
// As send_packet, but whatever the peer has sent meanwhile stays in the receive
// ring (as it always does for b_xoff): for an answer that may cross the peer's
// next packet on the line.
void send_packet_keeping_ring(int16_t code);
int16_t receive_packet(uint16_t limit, uint16_t mode);
int16_t count_cans(uint16_t n);
// Whether the last of the n bytes are a whole packet of `code` under the
// header byte in use, CRC good; if so its fields are stored and it is shown
// as receive_packet would.
bool packet_ends(const uint8_t* bytes, uint8_t n, uint8_t code);
// wait_line_quiet(quiet), but a whole packet of `code` among the bytes it
// drops ends it at once: true then, with the packet stored as received.
bool quiet_wait_hearing(uint16_t quiet, uint8_t code);
// Whether the CAN abort receive_packet last returned came without a header
// byte before it: CAN bytes a stranger wrote into the line (MOLHALT), or
// data, rather than a peer's own abort packet.
bool last_can_bare();
