// receive_packet and count_cans against a scripted peer on the virtual clock.
#include <cstring>

#include "protocol_fixture.h"

namespace mvtest {
namespace {

constexpr uint8_t H = 0x16;
// receive_packet returns this same value, 24, when it recognises an abort.
constexpr uint8_t CAN = 0x18;

Bytes ack(uint32_t position) { return wire::packet(H, 6, wire::le32(position)); }

// The template's length takes in the header and code bytes, which wire::packet adds itself, so the
// fields start at index 2. An ack has length 6 and gets the four bytes 0x42 to 0x45.
Bytes fields_for(uint8_t code) {
    uint8_t length = 0;
    packet_template(code, length);
    Bytes f;
    for (int i = 2; i < length; ++i) f.push_back(uint8_t(0x40 + i));
    return f;
}

TEST_F(ProtocolTest, EveryCodeIsAcceptedWhenGoodAndReportedDamagedOtherwise) {
    // The damaged results are a numbering of their own, not the negated codes: 17 gives -10,
    // though 6 happens to give -6. None is -1, which is kept for time-outs and failures.
    const struct {
        uint8_t code;
        int16_t damaged;
    } cases[] = {{1, -8},   {2, -2},  {3, -7},  {4, -5},   {5, -3},  {6, -6},
                 {17, -10}, {19, -9}, {21, -4}, {65, -12}, {70, -11}};
    for (const auto& c : cases) {
        const Bytes good = wire::packet(H, c.code, fields_for(c.code));
        peer->feed(good);
        EXPECT_EQ(receive_packet(54, 0), c.code) << int(c.code);

        Bytes bad = good;
        // Each CRC byte is spoiled in turn, because a check that looked at only one of them would
        // pass the other case.
        bad[bad.size() - 2] ^= 0x01;  // first CRC byte
        peer->feed(bad);
        EXPECT_EQ(receive_packet(54, 0), c.damaged) << int(c.code);
        bad = good;
        bad.back() ^= 0x80;  // last CRC byte
        peer->feed(bad);
        EXPECT_EQ(receive_packet(54, 0), c.damaged) << int(c.code);
        EXPECT_EQ(damage_result(c.code), c.damaged);
    }
    // Each call took exactly its own packet: nothing was left behind.
    EXPECT_EQ(rx_ring.head, rx_ring.tail);
}

// The fields go into b_ack as they arrive, before the CRC can be checked, so the old 7 is gone
// even though the packet is bad. A caller must look at the result before it uses the position.
TEST_F(ProtocolTest, DamagedAckStillStoresItsFields) {
    put_le32(packets.b_ack + kPositionField, 7);
    Bytes bad = ack(123456);
    bad.back() ^= 0xFF;
    peer->feed(bad);
    EXPECT_EQ(receive_packet(54, 0), -6);
    EXPECT_EQ(get_le32(packets.b_ack + kPositionField), 123456u);
    EXPECT_EQ(field_text(field_packet), "");  // nothing is shown for a damaged packet
}

TEST_F(ProtocolTest, DamagedFirstCrcByteStillConsumesTheSecond) {
    Bytes bad = ack(1000);
    bad[bad.size() - 2] ^= 0x10;
    // Both packets are on the line together, so a CRC byte left behind by the first call would be
    // the first thing the second call meets.
    peer->feed(cat({bad, ack(2000)}));
    EXPECT_EQ(receive_packet(54, 0), -6);
    EXPECT_EQ(receive_packet(54, 0), 6);
    EXPECT_EQ(get_le32(packets.b_ack + kPositionField), 2000u);
}

// The ack is 8 bytes and only 7 arrive. With the CRC incomplete the result is -1 and not the -6 of
// a damaged ack, and the bytes that did arrive may not stretch the limit by more than a tick.
TEST_F(ProtocolTest, TimeOutAtTheSecondCrcByteIsATimeOut) {
    Bytes cut = ack(1000);
    cut.pop_back();
    peer->feed(cut);
    const uint32_t start = tick_count();
    EXPECT_EQ(receive_packet(18, 0), -1);
    EXPECT_GE(tick_count() - start, 18u);
    EXPECT_LE(tick_count() - start, 19u);
}

TEST_F(ProtocolTest, SilenceTimesOutAfterTheLimit) {
    const uint32_t start = tick_count();
    EXPECT_EQ(receive_packet(36, 0), -1);
    EXPECT_EQ(tick_count() - start, 36u);
}

// The 0x06 among the garbage is an ack's code, but without a header byte before it the hunt passes
// over it. An unknown code after a header byte sends the hunt on, whereas in continuing mode it
// ends the call.
TEST_F(ProtocolTest, TheHuntSkipsGarbageAndUnknownCodes) {
    // Garbage, two header bytes followed by bytes that are no packet code, then a good packet.
    peer->feed(cat({Bytes{0x00, 0x41, 0xFF, 0x06, H, 0x07, 0x33, H, 0x99}, ack(4242)}));
    EXPECT_EQ(receive_packet(54, 0), 6);
    EXPECT_EQ(get_le32(packets.b_ack + kPositionField), 4242u);
    EXPECT_EQ(field_text(field_packet), "Rx: b_ack, Byt = 4242");
}

TEST_F(ProtocolTest, PacketsUnderAnotherHeaderByteAreFoundOnlyUnderIt) {
    header_byte = 0x2A;
    // The packets carry the header byte in them, so they are built again after it changes.
    build_packets();
    peer->feed(cat({ack(1), wire::packet(0x2A, 6, wire::le32(99))}));
    EXPECT_EQ(receive_packet(54, 0), 6);
    EXPECT_EQ(get_le32(packets.b_ack + kPositionField), 99u);
}

// After a header byte three CAN are enough for an abort; a run met while hunting is tested with
// four. The long burst comes last, where any CAN left over cannot start a run in another call.
TEST_F(ProtocolTest, CanRunsAbort) {
    // Four CAN while hunting.
    peer->feed({CAN, CAN, CAN, CAN});
    EXPECT_EQ(receive_packet(54, 0), 24);
    // The header byte and three CAN.
    peer->feed({H, CAN, CAN, CAN});
    EXPECT_EQ(receive_packet(54, 0), 24);
    // The whole abort burst as send_packet(24) makes it.
    peer->feed({H, CAN, CAN, CAN, CAN, CAN, CAN});
    EXPECT_EQ(receive_packet(54, 0), 24);
}

// Once a CAN has followed the header byte, a broken run ends the call instead of resuming the
// hunt, so the good ack behind it is not reached.
TEST_F(ProtocolTest, HeaderAndCanWithoutTheRunIsAFailure) {
    peer->feed(cat({{H, CAN, 0x41}, ack(1)}));
    EXPECT_EQ(receive_packet(54, 0), -1);
}

TEST_F(ProtocolTest, HeaderAndTwoCanThenSilenceIsATimeOut) {
    peer->feed({H, CAN, CAN});
    const uint32_t start = tick_count();
    EXPECT_EQ(receive_packet(54, 0), -1);
    // count_cans waits 4 ticks for the missing CAN, not the whole limit.
    EXPECT_LE(tick_count() - start, 5u);
}

// The byte that breaks the run is the ack's own header byte. It has already been read, so it must
// be taken as the start of a packet and not dropped, or the ack would be lost.
TEST_F(ProtocolTest, CanFollowedByTheHeaderByteStartsAPacket) {
    peer->feed(cat({{CAN}, ack(31337)}));
    EXPECT_EQ(receive_packet(54, 0), 6);
    EXPECT_EQ(get_le32(packets.b_ack + kPositionField), 31337u);
}

// Waiting for the rest of the run replaces the 54-tick limit with the 4-tick one, and the hunt
// does not get the long limit back. The call is over by tick 5, and the ack at tick 10 comes too
// late.
TEST_F(ProtocolTest, ALoneCanLeavesTheHuntOnItsShortDeadline) {
    const uint32_t now = tick_count();
    peer->feed({CAN});
    peer->feed_at(now + 10, ack(5));  // well inside the limit, but after count_cans' 4 ticks
    EXPECT_EQ(receive_packet(54, 0), -1);
    EXPECT_LE(tick_count() - now, 5u);
}

// The result is 1 for a full run and 0 otherwise. A third CAN after 3 ticks still counts; after 5
// it does not.
TEST_F(ProtocolTest, CountCansWantsEveryByteWithinFourTicks) {
    uint32_t now = tick_count();
    peer->feed({CAN, CAN});
    peer->feed_at(now + 3, {CAN});
    EXPECT_EQ(count_cans(3), 1);

    now = tick_count();
    peer->feed({CAN, CAN});
    peer->feed_at(now + 5, {CAN});
    EXPECT_EQ(count_cans(3), 0);
    // The late CAN is still to come when count_cans gives up. Waiting past its arrival and
    // flushing again keeps it out of the next case.
    rx_flush();
    delay_ticks(6);
    rx_flush();

    peer->feed({CAN, 0x41, CAN});
    EXPECT_EQ(count_cans(3), 0);
    // The byte that broke the run stays in last_byte, where a caller can see whether it was a
    // header byte.
    EXPECT_EQ(last_byte, 0x41);
}

TEST_F(ProtocolTest, ContinuingModeTakesThePacketAfterItsFirstByte) {
    peer->feed(ack(65536));
    // In continuing mode the first byte has already been taken by serial_get, which returns 0 and
    // leaves it in last_byte. receive_packet goes on from there and reads the code byte next.
    ASSERT_EQ(serial_get(18), 0);
    ASSERT_EQ(last_byte, H);
    EXPECT_EQ(receive_packet(0, 2), 6);
    EXPECT_EQ(get_le32(packets.b_ack + kPositionField), 65536u);

    // A code byte that is no packet code ends the call at once.
    peer->feed(cat({{H, 0x07}, ack(1)}));
    ASSERT_EQ(serial_get(18), 0);
    EXPECT_EQ(receive_packet(0, 2), -1);
    settle();  // the rest of that packet is still on the line
    rx_flush();

    // A CAN taken as the first byte, and three more.
    peer->feed({CAN, CAN, CAN, CAN});
    ASSERT_EQ(serial_get(18), 0);
    EXPECT_EQ(receive_packet(0, 2), 24);
}

// The packet is cut after its header, code and first two position bytes. The limit argument is 0
// in this mode, and the wait for the next byte is 2 ticks: a gap of 1 passes, one of 3 ends the
// call at tick 2.
TEST_F(ProtocolTest, ContinuingModeAllowsOneTickGapsButNotThree) {
    const Bytes packet = ack(777);
    uint32_t now = tick_count();
    peer->feed(Bytes(std::vector<uint8_t>(packet.begin(), packet.begin() + 4)));
    peer->feed_at(now + 1, Bytes(std::vector<uint8_t>(packet.begin() + 4, packet.end())));
    ASSERT_EQ(serial_get(18), 0);
    EXPECT_EQ(receive_packet(0, 2), 6);

    delay_ticks(1);
    now = tick_count();
    peer->feed(Bytes(std::vector<uint8_t>(packet.begin(), packet.begin() + 4)));
    peer->feed_at(now + 3, Bytes(std::vector<uint8_t>(packet.begin() + 4, packet.end())));
    ASSERT_EQ(serial_get(18), 0);
    EXPECT_EQ(receive_packet(0, 2), -1);
    EXPECT_EQ(tick_count() - now, 2u);
}

TEST_F(ProtocolTest, ReceivingShowsEachPacketInThePacketField) {
    // Only ack and nak show their position, and b_filend shows its CRC, stored low byte first, so
    // EF BE reads BEEFh. Code 2 is left to the b_init tests below, as it fills other fields too.
    const struct {
        uint8_t code;
        Bytes fields;
        const char* text;
    } cases[] = {
        {1, wire::le32(10), "Rx: b_return"},
        {3, {0xEF, 0xBE}, "Rx: b_filend, Crc = BEEFh"},
        {4, {0xEA}, "Rx: b_header"},
        {5, cat({wire::le32(10), {0, 0}}), "Rx: b_crc"},
        {6, wire::le32(1000), "Rx: b_ack, Byt = 1000"},
        {17, {0xEA}, "Rx: b_xon"},
        {19, wire::le32(1), "Rx: b_xoff"},
        {21, wire::le32(4096), "Rx: b_nak, Byt = 4096"},
        {65, Bytes(13, 0), "Rx: b_apto"},
        {70, {0xEA, 0xFF}, "Rx: b_end"},
    };
    for (const auto& c : cases) {
        peer->feed(wire::packet(H, c.code, c.fields));
        EXPECT_EQ(receive_packet(54, 0), c.code);
        EXPECT_EQ(field_text(field_packet), c.text) << int(c.code);
    }
}

// Receiving a nak stores its position and reports the code; the error count is not touched here.
TEST_F(ProtocolTest, ReceivingNakDoesNotCountAnError) {
    transfer.error_count = 2;
    peer->feed(wire::packet(H, 21, wire::le32(100)));
    EXPECT_EQ(receive_packet(54, 0), 21);
    EXPECT_EQ(transfer.error_count, 2);
    EXPECT_EQ(get_le32(packets.b_nak + kPositionField), 100u);
}

// The fields come to 24 bytes: name 13, reserved 1, a fixed four-byte value, header byte and a
// zero, size 4. A name of any other length than 13 would shift everything after it.
Bytes init_with(const Bytes& name13, uint8_t reserved, uint8_t file_header, uint32_t size) {
    return wire::packet(H, 2, cat({name13, {reserved}, wire::le32(0x12345678), {file_header, 0}, wire::le32(size)}));
}

// The packet's own copy and transfer.file_size part ways on a bad CRC: b_init already holds 5000
// while the transfer keeps 11. Only the good packet carries the size over and fills the screen
// fields.
TEST_F(ProtocolTest, OnlyAGoodInitSetsTheFileSize) {
    transfer.file_size = 11;
    Bytes name{'N', 'E', 'W', '.', 'D', 'A', 'T', 0, 0, 0, 0, 0, 0};
    Bytes bad = init_with(name, 0, 0x2A, 5000);
    bad.back() ^= 1;
    peer->feed(bad);
    EXPECT_EQ(receive_packet(54, 0), -2);
    EXPECT_EQ(transfer.file_size, 11u);
    EXPECT_EQ(get_le32(packets.b_init + kInitSize), 5000u);  // stored all the same

    peer->feed(init_with(name, 0, 0x2A, 5000));
    EXPECT_EQ(receive_packet(54, 0), 2);
    EXPECT_EQ(transfer.file_size, 5000u);
    EXPECT_EQ(field_text(field_packet), "Rx: b_init");
    EXPECT_EQ(field_text(field_file), "NEW.DAT");
    EXPECT_EQ(field_text(field_total), "5000");
    EXPECT_EQ(field_text(field_head), "2A");
    EXPECT_EQ(packets.b_init[kInitHeaderByte], 0x2A);
    EXPECT_EQ(header_byte, 0x16);  // the switch is the caller's
}

// All 13 name bytes are used, so no zero ends the name, and the reserved 'Z' follows directly in
// the packet. A copy that ran on to a zero would draw it over the marked cell.
TEST_F(ProtocolTest, ANameWithoutAnEndIsBoundedByItsField) {
    // Mark the cell just after a 13-character name: the reserved byte must not show there.
    const int after = field_file.column + kNameLength;
    // Text memory has two bytes to a cell, the character first, and 80 cells to a row.
    pc::mem(pc::far(0xB800, uint16_t((field_file.row * 80 + after) * 2)))[0] = 'Q';
    peer->feed(init_with(Bytes("ABCDEFGHIJKLM"), 'Z', 0x2A, 1));
    EXPECT_EQ(receive_packet(54, 0), 2);
    EXPECT_EQ(field_text(field_file, 1), "ABCDEFGHIJKLM");
    EXPECT_EQ(cell_char(field_file.row, after), 'Q');
}

// 50 of 200 is 25%. The b_return then moves the figures backwards, to 20 of 200, so progress must
// be able to fall as well as rise.
TEST_F(ProtocolTest, ReceivedCrcAndReturnMoveTheProgressFigures) {
    transfer.file_size = 200;
    peer->feed(wire::packet(H, 5, cat({wire::le32(50), {0x11, 0x22}})));
    EXPECT_EQ(receive_packet(54, 0), 5);
    EXPECT_EQ(field_text(field_percent), "25");
    EXPECT_EQ(get_le16(packets.b_crc + kCrcDataCrc), 0x2211);
    peer->feed(wire::packet(H, 1, wire::le32(20)));
    EXPECT_EQ(receive_packet(54, 0), 1);
    EXPECT_EQ(field_text(field_percent), "10");
    EXPECT_EQ(field_text(field_left), "180");
}

// The hunt has to watch the carrier while it waits: it gives up within 3 ticks, although the limit
// is 540.
TEST_F(ProtocolTest, LostCarrierEndsTheHunt) {
    peer->set_dcd(false);
    const uint32_t start = tick_count();
    EXPECT_EQ(receive_packet(540, 0), -1);
    EXPECT_LE(tick_count() - start, 3u);
}

}  // namespace
}  // namespace mvtest
