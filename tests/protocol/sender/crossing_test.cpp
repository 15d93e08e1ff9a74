// Answers from the receiver that cross a packet the sender is putting on the
// line: whatever arrives while the packet goes out is the receiver speaking
// after it, and must be heard.
#include "protocol/transfer_state.h"
#include "sender_fixture.h"

namespace mvtest {
namespace {

// The b_ack to the first b_init is lost. The receiver has taken the b_init and
// sends one more b_ack as the repeated b_init begins to arrive; the file's
// header byte differs from the one in use, so the receiver has switched and
// will not hear a third b_init.
TEST_F(SenderTest, AnAckArrivingWhileTheRepeatedInitGoesOutStartsTheStream) {
    Bytes data = file_data(300, 0x30);
    write_file("DATA.BIN", data);
    Bytes init = init_for("DATA.BIN", 0x30, 300);
    wire::SenderStream stream = blocks(0x30, data, 0, {128, 140, 32});
    stream.fend();
    apto_at_start();
    peer->when_sent(cat({init, Bytes{kOld}}), wire::b_ack(kOld, 0));  // during the second b_init
    ack_fend(0x30, stream.running_crc, 300);

    EXPECT_EQ(send("DATA.BIN"), 0);
    EXPECT_EQ(hex(sent()), hex(cat({init, init, stream.bytes})));
    EXPECT_EQ(header_byte, 0x30);
}

// The receiver's b_nak to a damaged end of file arrives just as the next
// b_fend pass starts: it is answered with a b_return, not lost to that
// b_fend, and the file ends confirmed.
TEST_F(SenderTest, ANakArrivingWhileAFendGoesOutIsAnswered) {
    Bytes data = file_data(300, kOld);
    write_file("DATA.BIN", data);
    Bytes init = init_for("DATA.BIN", kOld, 300);
    wire::SenderStream whole = blocks(kOld, data, 0, {128, 140, 32});
    whole.fend();
    Bytes fend = wire::b_fend(kOld, whole.running_crc);
    apto_at_start();
    ack_init(init);
    peer->when_sent(cat({fend, Bytes{kOld}}), wire::b_nak(kOld, 250));  // during the second b_fend
    wire::SenderStream again = blocks(kOld, data, 250, {16, 28, 6});
    again.fend();
    ack_fend(kOld, again.running_crc, 300);

    EXPECT_EQ(send("DATA.BIN"), 0);
    EXPECT_EQ(hex(sent()), hex(cat({init, whole.bytes, fend, wire::b_return(kOld, 250), again.bytes})));
    EXPECT_EQ(transfer.error_count, 1);
    EXPECT_TRUE(log_text().starts_with("TX DATA.BIN GOOD on ")) << log_text();
}

// A b_nak that crosses a b_crc is answered at the next data byte.
TEST_F(SenderTest, ANakArrivingWhileABlockCrcGoesOutIsAnswered) {
    Bytes data = file_data(300, kOld);
    write_file("DATA.BIN", data);
    Bytes init = init_for("DATA.BIN", kOld, 300);
    wire::SenderStream first = blocks(kOld, data, 0, {128});
    Bytes crc = wire::b_crc(kOld, 128, first.running_crc);
    apto_at_start();
    ack_init(init);
    peer->when_sent(slice(first.bytes, 0, first.bytes.size() - crc.size() + 1), wire::b_nak(kOld, 64));
    wire::SenderStream again = blocks(kOld, data, 64, {64, 76, 88, 8});
    again.fend();
    ack_fend(kOld, again.running_crc, 300);

    EXPECT_EQ(send("DATA.BIN"), 0);
    Bytes s = sent();
    Bytes before = cat({init, first.bytes});
    Bytes after = cat({wire::b_return(kOld, 64), again.bytes});
    ASSERT_GE(s.size(), before.size() + after.size());
    EXPECT_EQ(hex(slice(s, 0, before.size())), hex(before));
    EXPECT_EQ(hex(slice(s, s.size() - after.size(), s.size())), hex(after));
    // At most a few bytes of the second block went out before the go-back.
    EXPECT_LE(s.size() - before.size() - after.size(), 16u);
}

}  // namespace
}  // namespace mvtest
