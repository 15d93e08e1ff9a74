// The receiver's interruptions: b_nak (go back), b_xoff (pause), and the end
// of a file that gets no answer.
#include <algorithm>

#include "protocol/transfer.h"
#include "protocol/transfer_state.h"
#include "sender_fixture.h"
#include "settings/settings.h"

namespace mvtest {
namespace {

// A 300-byte file without the byte 0x16, so its header byte stays 0x16 and no
// data byte turns into a b_header: byte counts on the wire are data counts.
class Repair : public SenderTest {
  public:
    void SetUp() override {
        SenderTest::SetUp();
        data = file_data(300, kOld);
        write_file("DATA.BIN", data);
        init = init_for("DATA.BIN", kOld, 300);
        first = blocks(kOld, data, 0, {128});
        whole = blocks(kOld, data, 0, {128, 140, 32});
        apto_at_start();
        ack_init(init);
    }
    // What the sender had begun of the second block when it was interrupted.
    Bytes second_block() const { return wire::stream(kOld, slice(data, 128, 268)); }
    Bytes first_crc() const { return wire::b_crc(kOld, 128, first.running_crc); }

    Bytes data, init;
    wire::SenderStream first{kOld}, whole{kOld};
};

TEST_F(Repair, NakInTheStreamIsAnsweredWithReturnAndTheCrcStartsOver) {
    peer->when_sent(first_crc(), wire::b_nak(kOld, 64));
    // After the go-back the block is (140 - 12) / 2 = 64, then growing again.
    wire::SenderStream again = blocks(kOld, data, 64, {64, 76, 88, 8});
    again.fend();
    ack_fend(kOld, again.running_crc, 300);

    EXPECT_EQ(send("DATA.BIN"), 0);
    long cut =
        expect_cut(sent(), cat({init, first.bytes}), second_block(), cat({wire::b_return(kOld, 64), again.bytes}));
    EXPECT_GE(cut, 1);
    EXPECT_EQ(transfer.error_count, 1);
    EXPECT_TRUE(console().ends_with("..x....Normal end\r\n")) << console();
}

TEST_F(Repair, NakBeyondWhatWasSentGoesBackOnlyToTheNextByte) {
    // The sender is a byte or two into the second block when this comes.
    peer->when_sent(first_crc(), wire::b_nak(kOld, 250));
    EXPECT_EQ(send("DATA.BIN"), -2);  // its b_fend goes unanswered: ten passes, then a failure

    Bytes s = sent();
    Bytes before = cat({init, first.bytes});
    // The data holds no 0x16: the first one after the first block opens the b_return.
    auto at = std::find(s.begin() + long(before.size()), s.end(), kOld);
    ASSERT_NE(at, s.end());
    size_t cut = size_t(at - s.begin()) - before.size();
    ASSERT_GE(cut, 1u);
    ASSERT_LT(cut, 32u);
    uint32_t back = uint32_t(128 + cut);
    wire::SenderStream again = blocks(kOld, data, back, {64, 76, 32 - cut});
    again.fend();
    Bytes expected = cat({before, slice(second_block(), 0, cut), wire::b_return(kOld, back), again.bytes});
    for (int i = 1; i < 10; ++i) append(expected, wire::b_fend(kOld, again.running_crc));
    EXPECT_EQ(hex(s), hex(expected));
}

// b_nak after the b_fend: data again from its position (no further than the
// end of what was sent), then b_fend again.
struct LateNak {
    uint32_t nak;
    uint32_t back_to;
    std::vector<size_t> sizes;  // after the go-back: (44 - 12) / 2 = 16, then growing
};

class NakAfterFend : public Repair, public ::testing::WithParamInterface<LateNak> {};

TEST_P(NakAfterFend, SendsAgainFromThePosition) {
    const LateNak& c = GetParam();
    whole.fend();
    peer->when_sent(wire::b_fend(kOld, whole.running_crc), wire::b_nak(kOld, c.nak));
    wire::SenderStream again = blocks(kOld, data, c.back_to, c.sizes);
    again.fend();
    ack_fend(kOld, again.running_crc, 300);

    EXPECT_EQ(send("DATA.BIN"), 0);
    EXPECT_EQ(hex(sent()), hex(cat({init, whole.bytes, wire::b_return(kOld, c.back_to), again.bytes})));
    EXPECT_EQ(transfer.error_count, 1);
    // No 'x' for a go-back from the ending.
    EXPECT_TRUE(console().ends_with("DATA.BIN\r\n" + std::string(3 + c.sizes.size(), '.') + "Normal end\r\n"))
        << console();
}

INSTANTIATE_TEST_SUITE_P(Positions, NakAfterFend,
                         ::testing::Values(LateNak{250, 250, {16, 28, 6}}, LateNak{300, 300, {}},
                                           LateNak{100000, 300, {}}, LateNak{0xFFFFFFFF, 300, {}}));

// A file whose end the receiver never confirmed did not demonstrably arrive.
TEST_F(Repair, NoAnswerToFendTenPassesThenWarningAndFailure) {
    whole.fend();
    EXPECT_EQ(send("DATA.BIN"), -2);
    Bytes fend = wire::b_fend(kOld, whole.running_crc);
    Bytes expected = cat({init, whole.bytes});
    for (int i = 1; i < 10; ++i) append(expected, fend);
    EXPECT_EQ(hex(sent()), hex(expected));

    // One wait of 90 ticks, then nine of 54, each ended by its own time-out.
    const auto& log = peer->sent_log();
    size_t first_fend = log.size() - 10 * fend.size();
    for (int i = 1; i < 10; ++i) {
        uint32_t gap = log[first_fend + i * fend.size()].tick - log[first_fend + (i - 1) * fend.size()].tick;
        uint32_t wait = i == 1 ? 90 : 54;
        EXPECT_GE(gap, wait) << "pass " << i;
        EXPECT_LE(gap, wait + 2) << "pass " << i;
    }
    EXPECT_TRUE(console().ends_with("WARNING: no response\r\n")) << console();
    EXPECT_TRUE(log_text().starts_with("TX DATA.BIN BAD on ")) << log_text();
}

TEST_F(Repair, PauseIgnoresFurtherXoffAndEndsByItself) {
    // Three b_xoff and then one for every byte the receiver dropped: none of them counts.
    Bytes xoffs;
    for (int i = 0; i < 14; ++i) append(xoffs, wire::b_xoff(kOld, 128));
    peer->when_sent(first_crc(), xoffs);
    whole.fend();
    ack_fend(kOld, whole.running_crc, 300);

    EXPECT_EQ(send("DATA.BIN"), 0);
    EXPECT_EQ(hex(sent()), hex(cat({init, whole.bytes})));
    // The pause lasts timeout_table[15] ticks after the last b_xoff, then the stream goes on.
    uint32_t longest = 0;
    const auto& log = peer->sent_log();
    for (size_t i = 1; i < log.size(); ++i) longest = std::max(longest, log[i].tick - log[i - 1].tick);
    EXPECT_GE(longest, 270u);
    EXPECT_LE(longest, 272u);
}

// A pause in which other packets come: each counts, and the eleventh count aborts.
class PauseCount : public Repair, public ::testing::WithParamInterface<int> {};

TEST_P(PauseCount, OtherPacketsInAPauseCountTowardTen) {
    int others = GetParam();
    Bytes pause = wire::b_xoff(kOld, 128);
    for (int i = 0; i < others; ++i) append(pause, wire::b_ack(kOld, 0));
    append(pause, wire::b_xon(kOld));
    peer->when_sent(first_crc(), pause);
    whole.fend();
    ack_fend(kOld, whole.running_crc, 300);

    if (others < 10) {
        EXPECT_EQ(send("DATA.BIN"), 0);
        EXPECT_EQ(hex(sent()), hex(cat({init, whole.bytes})));
    } else {
        EXPECT_EQ(send("DATA.BIN"), -2);
        expect_cut(sent(), cat({init, first.bytes}), second_block(), wire::can_abort(kOld));
        EXPECT_TRUE(console().ends_with("Xoff time out\r\n")) << console();
    }
}

INSTANTIATE_TEST_SUITE_P(Others, PauseCount, ::testing::Values(9, 10));

}  // namespace
}  // namespace mvtest
