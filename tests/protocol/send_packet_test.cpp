// Packets on the wire byte for byte, the texts and side effects of sending.
#include <cstring>
#include <functional>

#include "protocol/progress.h"
#include "protocol_fixture.h"

namespace mvtest {
namespace {

// Checks send_packet and its CRC against bytes that the tests work out on their own, then checks
// what sending does to the screen fields, the error count and the receive ring. The packets are
// shared global buffers: build_packets prepares them from header_byte, a test writes the variable
// fields, and send_packet puts one on the line, where the peer records it. A test that changes
// header_byte must therefore call build_packets before it fills in fields and sends.
TEST(Crc, TableIsCrc16Xmodem) {
    EXPECT_EQ(crc_table[0], 0x0000);
    EXPECT_EQ(crc_table[1], 0x1021);
    EXPECT_EQ(crc_table[255], 0x1EF0);
    // The catalogue check value of CRC-16/XMODEM.
    uint16_t crc = 0;
    for (char c : std::string("123456789")) crc = crc_update(crc, uint8_t(c));
    EXPECT_EQ(crc, 0x31C3);
    // From a CRC of 0, the CRC of a single byte is its own table entry, so this checks all 256
    // entries against the tests' separate wire::crc16.
    for (int i = 0; i < 256; ++i) EXPECT_EQ(crc_table[i], wire::crc16(Bytes{uint8_t(i)})) << i;
}

// fill runs after build_packets and writes straight into the global packets, so it needs no
// captures. expected is the whole packet, from the header byte to the CRC.
struct WireCase {
    const char* name;
    uint8_t header;
    int16_t code;
    std::function<void()> fill;
    Bytes expected;
};

void fill_init() {
    // The buffer is shared by the cases, so the whole name field is cleared first; otherwise the
    // tail of a longer earlier name would go out behind "DATA.BIN".
    std::memset(packets.b_init + kNameField, 0, kNameLength);
    std::memcpy(packets.b_init + kNameField, "DATA.BIN", 8);
    packets.b_init[15] = 0;
    put_le32(packets.b_init + kInitTime, 0x5F5E1000);
    // The byte announced for the file, 0x2A, differs from the 0x16 in use, so a mix-up of the two
    // would show: in the first b_init case the packet still starts with 0x16.
    packets.b_init[kInitHeaderByte] = 0x2A;
    packets.b_init[21] = 0;
    put_le32(packets.b_init + kInitSize, 70000);
}
// Spells out the payload in wire order without the k... offsets, so a wrong offset shows as a
// mismatch. It has 13 + 1 + 4 + 2 + 4 = 24 bytes; header byte, code and CRC bring the packet to
// 28.
Bytes init_fields() {
    Bytes name{'D', 'A', 'T', 'A', '.', 'B', 'I', 'N', 0, 0, 0, 0, 0};
    return cat({name, {0}, wire::le32(0x5F5E1000), {0x2A, 0}, wire::le32(70000)});
}

// In these cases the filler is 256 minus the header byte: 0x16 gives 0xEA, 0x2A gives 0xD6, 0xFE
// gives 0x02. b_end adds a fixed 0xFF. The CAN abort is the header byte and six 0x18, with no CRC.
TEST_F(ProtocolTest, EveryPacketGoesOutByteForByte) {
    const std::vector<WireCase> cases = {
        // The published vectors with header byte 22.
        {"b_header", 0x16, kHeader, [] {}, {0x16, 0x04, 0xEA, 0x61, 0x63}},
        {"b_xon", 0x16, kXon, [] {}, {0x16, 0x11, 0xEA, 0x9D, 0xE5}},
        {"b_end", 0x16, kEnd, [] {}, {0x16, 0x46, 0xEA, 0xFF, 0x72, 0xBA}},
        {"b_ack",
         0x16,
         kAck,
         [] { put_le32(packets.b_ack + kPositionField, 1000); },
         {0x16, 0x06, 0xE8, 0x03, 0x00, 0x00, 0x02, 0x99}},
        {"b_apto", 0x16, kApto, [] { std::memset(packets.b_apto + kNameField, 0, kNameLength); },
         cat({{0x16, 0x41}, Bytes(13, 0x00), {0xC8, 0x3F}})},
        {"CAN abort", 0x16, kCan, [] {}, {0x16, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18}},
        // The other packets with header byte 22.
        {"b_return", 0x16, kReturn, [] { put_le32(packets.b_return + kPositionField, 0x12345678); },
         wire::packet(0x16, 1, wire::le32(0x12345678))},
        {"b_init", 0x16, kInit, fill_init, wire::packet(0x16, 2, init_fields())},
        {"b_fend", 0x16, kFend, [] { put_le16(packets.b_fend + kFendDataCrc, 0xBEEF); },
         wire::packet(0x16, 3, {0xEF, 0xBE})},
        {"b_crc", 0x16, kCrc,
         [] {
             put_le32(packets.b_crc + kPositionField, 4096);
             // A CRC held as a field is little-endian, so 0x1234 goes out as 34 12, while the
             // packet's own CRC at the end goes high byte first.
             put_le16(packets.b_crc + kCrcDataCrc, 0x1234);
         },
         wire::packet(0x16, 5, cat({wire::le32(4096), {0x34, 0x12}}))},
        {"b_xoff", 0x16, kXoff, [] { put_le32(packets.b_xoff + kPositionField, 500); },
         wire::packet(0x16, 19, wire::le32(500))},
        {"b_nak", 0x16, kNak, [] { put_le32(packets.b_nak + kPositionField, 77); },
         wire::packet(0x16, 21, wire::le32(77))},
        {"b_apto named", 0x16, kApto,
         [] {
             std::memset(packets.b_apto + kNameField, 0, kNameLength);
             // The name takes 10 of the 13 bytes, so three zeros must follow it on the wire.
             std::memcpy(packets.b_apto + kNameField, "README.TXT", 10);
         },
         wire::packet(0x16, 65, {'R', 'E', 'A', 'D', 'M', 'E', '.', 'T', 'X', 'T', 0, 0, 0})},
        // Another header byte: the fillers follow it.
        {"b_header 2A", 0x2A, kHeader, [] {}, wire::packet(0x2A, 4, {0xD6})},
        {"b_xon 2A", 0x2A, kXon, [] {}, wire::packet(0x2A, 17, {0xD6})},
        {"b_end 2A", 0x2A, kEnd, [] {}, wire::packet(0x2A, 70, {0xD6, 0xFF})},
        {"b_end 01", 0x01, kEnd, [] {}, wire::packet(0x01, 70, {0xFF, 0xFF})},
        {"b_header FE", 0xFE, kHeader, [] {}, wire::packet(0xFE, 4, {0x02})},
        {"b_ack 2A", 0x2A, kAck, [] { put_le32(packets.b_ack + kPositionField, 1000); },
         wire::packet(0x2A, 6, wire::le32(1000))},
        {"b_init 2A", 0x2A, kInit, fill_init, wire::packet(0x2A, 2, init_fields())},
        {"CAN abort 2A", 0x2A, kCan, [] {}, {0x2A, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18}},
    };
    // The published vectors also pin the test's own CRC.
    ASSERT_EQ(wire::packet(0x16, 4, {0xEA}), (Bytes{0x16, 0x04, 0xEA, 0x61, 0x63}));

    for (const WireCase& c : cases) {
        header_byte = c.header;
        // The header byte is stored in the packets themselves, so a new header_byte needs a
        // rebuild before the case writes its fields.
        build_packets();
        c.fill();
        // Drops the bytes of the previous case, so the comparison sees this packet alone.
        peer->clear_sent();
        send_packet(c.code);
        EXPECT_EQ(hex(sent_now()), hex(c.expected)) << c.name;
    }
}

TEST_F(ProtocolTest, UnknownCodesSendAndShowNothing) {
    show_field(field_packet, "before");
    // 7 and 18 lie right beside real codes (6, 17 and 19); -6 and 300 do not fit in the one byte a
    // code has on the wire.
    for (int16_t code : {int16_t(0), int16_t(7), int16_t(18), int16_t(255), int16_t(-6), int16_t(300)}) {
        send_packet(code);
        EXPECT_TRUE(sent_now().empty()) << code;
    }
    EXPECT_EQ(field_text(field_packet), "before");
    EXPECT_EQ(transfer.error_count, 0);
}

TEST_F(ProtocolTest, BuildPacketsShowsTheHeaderByteInHex) {
    EXPECT_EQ(field_text(field_head), "16");
    header_byte = 0x0A;
    build_packets();
    // No leading zero: 0x0A is shown as "A", not "0A".
    EXPECT_EQ(field_text(field_head), "A");
    EXPECT_EQ(packets.b_crc[0], 0x0A);
    EXPECT_EQ(packets.b_crc[1], kCrc);
    EXPECT_EQ(packets.b_apto[1], kApto);
}

TEST_F(ProtocolTest, SendingShowsEachPacketInThePacketField) {
    put_le32(packets.b_ack + kPositionField, 1000);
    // The largest 32-bit position; printed as a signed number it would come out as -1.
    put_le32(packets.b_nak + kPositionField, 4294967295u);
    put_le16(packets.b_fend + kFendDataCrc, 0xBEEF);
    const struct {
        int16_t code;
        const char* text;
    } cases[] = {
        {kReturn, "Tx: b_return"}, {kInit, "Tx: b_init"}, {kFend, "Tx: b_fend, Crc = BEEFh"},
        {kHeader, "Tx: b_header"}, {kCrc, "Tx: b_crc"},   {kAck, "Tx: b_ack, Byt = 1000"},
        {kXon, "Tx: b_xon"},       {kXoff, "Tx: b_xoff"}, {kNak, "Tx: b_nak, Byt = 4294967295"},
        {kApto, "Tx: b_apto"},     {kEnd, "Tx: b_end"},
    };
    for (const auto& c : cases) {
        send_packet(c.code);
        EXPECT_EQ(field_text(field_packet), c.text) << c.code;
    }
    // The CAN abort has no text of its own, so the field must keep what it showed before.
    show_field(field_packet, "kept");
    send_packet(kCan);
    EXPECT_EQ(field_text(field_packet), "kept");
}

TEST_F(ProtocolTest, SendingInitShowsNameSizeAndFileHeaderByte) {
    fill_init();
    send_packet(kInit);
    EXPECT_EQ(field_text(field_file), "DATA.BIN");
    EXPECT_EQ(field_text(field_total), "70000");
    // This is the file's byte from the b_init, not the 0x16 still in use on the line.
    EXPECT_EQ(field_text(field_head), "2A");
    EXPECT_EQ(transfer.file_size, 0u);  // only an accepted b_init sets it
}

TEST_F(ProtocolTest, SendingInitInConsoleModeWritesTheNameAsALine) {
    console_mode = 1;
    clear_console();
    // Taken before the send, so the later comparison proves that console mode leaves the status
    // screen untouched.
    const Bytes before = screen_bytes();
    fill_init();
    send_packet(kInit);
    EXPECT_EQ(console(), "DATA.BIN\r\n");
    EXPECT_EQ(screen_bytes(), before);
    EXPECT_EQ(hex(sent_now()), hex(wire::packet(0x16, 2, init_fields())));
}

TEST_F(ProtocolTest, SendingNakCountsAnErrorAndShowsIt) {
    // Starting at 4 tells counting from setting: the b_nak must make it 5, and the b_ack and
    // b_return below must leave it there.
    transfer.error_count = 4;
    send_packet(kNak);
    EXPECT_EQ(transfer.error_count, 5);
    EXPECT_EQ(field_text(field_errors), "5");
    EXPECT_EQ(cell_attr(field_errors.row, field_errors.column), 60);
    send_packet(kAck);
    send_packet(kReturn);
    EXPECT_EQ(transfer.error_count, 5);
}

TEST_F(ProtocolTest, SendingCrcAndReturnMoveTheProgressFigures) {
    transfer.file_size = 1000;
    put_le32(packets.b_crc + kPositionField, 500);
    send_packet(kCrc);
    EXPECT_EQ(field_text(field_percent), "50");
    EXPECT_EQ(field_text(field_left), "500");
    // A position behind the last one must move the figures back: 250 of 1000 gives 25 percent with
    // 750 left.
    put_le32(packets.b_return + kPositionField, 250);
    send_packet(kReturn);
    EXPECT_EQ(field_text(field_percent), "25");
    EXPECT_EQ(field_text(field_left), "750");
}

// What the peer sent before a packet is answered by it and dropped; a b_xoff
// goes out while the stream still arrives, so the ring keeps its bytes then.
TEST_F(ProtocolTest, EveryPacketButXoffEmptiesTheRing) {
    peer->feed({'a', 'b', 'c'});
    settle();
    ASSERT_EQ(rx_ring.count, 3);
    // b_xoff has to come first, since the b_xon after it empties the ring.
    send_packet(kXoff);
    EXPECT_EQ(rx_ring.count, 3);
    EXPECT_NE(rx_ring.head, rx_ring.tail);
    send_packet(kXon);
    EXPECT_EQ(rx_ring.count, 0);
    EXPECT_EQ(rx_ring.head, rx_ring.tail);
}

// Splits what was sent into whole packets; fails on anything that is not one.
std::vector<Bytes> split_packets(const Bytes& wire_bytes) {
    std::vector<Bytes> out;
    size_t i = 0;
    while (i + 2 <= wire_bytes.size()) {
        uint8_t length = 0;
        // An unknown code, a packet cut short or a wrong CRC leaves the loop with i short of the
        // end, which the check after the loop reports. The packets found so far are still
        // returned.
        if (!packet_template(wire_bytes[i + 1], length)) break;
        // The template's length leaves out the two CRC bytes: a b_xoff has 6, so 8 on the wire.
        const size_t total = size_t(length) + 2;
        if (i + total > wire_bytes.size()) break;
        Bytes p(std::vector<uint8_t>(wire_bytes.begin() + long(i), wire_bytes.begin() + long(i + total)));
        const Bytes body(std::vector<uint8_t>(p.begin(), p.end() - 2));
        if (wire::crc16(body) != uint16_t((p[total - 2] << 8) | p[total - 1])) break;
        out.push_back(p);
        i += total;
    }
    EXPECT_EQ(i, wire_bytes.size()) << "not whole packets: " << hex(wire_bytes);
    return out;
}

// Bytes that arrive while the receiver has paused the sender are each answered
// with a whole b_xoff, sent between the foreground's packets, never inside one.
TEST_F(ProtocolTest, PauseAnswersNeverSplitAPacket) {
    put_le32(packets.b_xoff + kPositionField, 3000);
    put_le32(packets.b_nak + kPositionField, 2048);
    rx_paused = 1;
    // Six bytes must bring six b_xoff packets, which with the one b_nak makes seven packets of
    // eight bytes.
    peer->feed({0x30, 0x31, 0x32, 0x33, 0x34, 0x35});
    send_packet(kNak);  // the stream arrives while its eight bytes go out
    settle();
    serial_get(1);  // a wait answers whatever is still owed
    rx_paused = 0;

    const std::vector<Bytes> sent = split_packets(sent_now());
    int xoffs = 0, naks = 0;
    for (const Bytes& p : sent) {
        if (p[1] == kXoff) {
            ++xoffs;
            EXPECT_EQ(hex(p), hex(wire::packet(0x16, 19, wire::le32(3000))));
        }
        naks += p[1] == kNak;
    }
    EXPECT_EQ(xoffs, 6);
    EXPECT_EQ(naks, 1);
    EXPECT_EQ(rx_ring.count, 0);  // dropped, not stored
}

// Answers still owed when the pause ends go out before the b_xon, or the
// sender would take them as a new pause after it.
TEST_F(ProtocolTest, OwedPauseAnswersPrecedeTheXon) {
    put_le32(packets.b_xoff + kPositionField, 512);
    rx_paused = 1;
    peer->feed({0x41, 0x42, 0x43});
    settle();
    // Nothing has been sent yet, so all three answers are still owed; without this the order
    // checked below would prove nothing.
    ASSERT_EQ(xoff_owed, 3);
    rx_paused = 0;
    send_packet(kXon);
    const Bytes x = wire::packet(0x16, 19, wire::le32(512));
    // Three b_xoff of 8 bytes, then the 5 bytes of the b_xon, with nothing after it.
    EXPECT_EQ(hex(sent_now()), hex(cat({x, x, x, wire::packet(0x16, 17, {0xEA})})));
    EXPECT_EQ(xoff_owed, 0);
}

}  // namespace
}  // namespace mvtest
