// The receiver's CAN abort right behind its b_nak: a receiver at its error
// limit gives up that way, and the sender, which counts the b_naks it has
// answered in the run, says so.
#include <algorithm>

#include "platform/pc.h"
#include "protocol/transfer.h"
#include "protocol/transfer_state.h"
#include "sender_fixture.h"
#include "settings/settings.h"

namespace mvtest {
namespace {

// Three quarters of this limit are 6 b_naks heard in the run.
constexpr int16_t kLimit = 8;

class GiveUp : public SenderTest {
  public:
    void SetUp() override {
        SenderTest::SetUp();
        settings.max_errors = kLimit;
        data = file_data(300, kOld);
        write_file("DATA.BIN", data);
        init = init_for("DATA.BIN", kOld, 300);
        first = blocks(kOld, data, 0, {128});
        apto_at_start();
        ack_init(init);
    }
    Bytes first_crc() const { return wire::b_crc(kOld, 128, first.running_crc); }

    // What was sent: the first block, part of the second, then (when the
    // sender went back) the b_return to 64 and part of the stream from there,
    // then the sender's own CAN abort or nothing.
    void expect_wire(bool went_back, bool can_back) {
        Bytes s = sent();
        Bytes before = cat({init, first.bytes});
        ASSERT_GE(s.size(), before.size());
        EXPECT_EQ(hex(slice(s, 0, before.size())), hex(before));
        Bytes rest = slice(s, before.size(), s.size());
        if (can_back) {
            Bytes can = wire::can_abort(kOld);
            ASSERT_GE(rest.size(), can.size());
            EXPECT_EQ(hex(slice(rest, rest.size() - can.size(), rest.size())), hex(can));
            rest.resize(rest.size() - can.size());
        }
        Bytes ret = wire::b_return(kOld, 64);
        auto at = std::search(rest.begin(), rest.end(), ret.begin(), ret.end());
        ASSERT_EQ(at != rest.end(), went_back) << hex(rest);
        Bytes abandoned = wire::stream(kOld, slice(data, 128, 300));
        size_t cut = went_back ? size_t(at - rest.begin()) : rest.size();
        ASSERT_LE(cut, abandoned.size()) << hex(rest);
        EXPECT_EQ(hex(slice(rest, 0, cut)), hex(slice(abandoned, 0, cut)));
        if (!went_back) return;
        Bytes again = slice(rest, cut + ret.size(), rest.size());
        // After the go-back the blocks are (140 - 12) / 2 = 64, then growing again.
        wire::SenderStream from64 = blocks(kOld, data, 64, {64, 76, 88, 8});
        from64.fend();
        ASSERT_LE(again.size(), from64.bytes.size()) << hex(rest);
        EXPECT_EQ(hex(again), hex(slice(from64.bytes, 0, again.size())));
    }

    Bytes data, init;
    wire::SenderStream first{kOld};
};

struct AbortCase {
    const char* what;
    uint16_t heard_before;  // b_naks answered earlier in the run
    Bytes abort;            // what the receiver sends after its b_nak
    uint32_t later;         // 0: right behind it; else ticks after the b_return
    bool returned;          // the sender got to send its b_return
    const char* message;
    bool can_back;  // the sender answers with its own CAN abort
};

class AbortAfterNak : public GiveUp, public ::testing::WithParamInterface<AbortCase> {};

TEST_P(AbortAfterNak, SaysWhyTheReceiverStopped) {
    const AbortCase& c = GetParam();
    transfer.naks_heard = c.heard_before;
    if (c.later == 0) {
        peer->when_sent(first_crc(), cat({wire::b_nak(kOld, 64), c.abort}));
    } else {
        peer->when_sent(first_crc(), wire::b_nak(kOld, 64));
        peer->when_sent(wire::b_return(kOld, 64), c.abort, c.later);
    }
    EXPECT_EQ(send("DATA.BIN"), -2);
    pc::advance_ticks(2);  // a CAN abort of its own is still on its way
    expect_wire(c.returned, c.can_back);
    EXPECT_TRUE(console().ends_with(std::string(c.message) + "\r\n")) << console();
    EXPECT_EQ(transfer.naks_heard, c.heard_before + 1);
    EXPECT_EQ(log_text(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AbortAfterNak,
    ::testing::Values(AbortCase{"at three quarters of the limit", 5, wire::can_abort(kOld), 0, false, "Too many errors",
                                false},
                      AbortCase{"further from it", 4, wire::can_abort(kOld), 0, false, "Ctrl-X abort", false},
                      // The receiver repeated its b_nak (it met damage while waiting) and gave up at the repeat.
                      AbortCase{"behind a repeated b_nak", 5, cat({wire::b_nak(kOld, 64), wire::can_abort(kOld)}), 0,
                                false, "Too many errors", false},
                      // It comes while the sender waits for the b_ack of its b_fend.
                      AbortCase{"long after the go-back", 5, wire::can_abort(kOld), 40, true, "Ctrl-X abort", false},
                      // MOLHALT on the sender's line: a user stopped it, whatever the errors.
                      AbortCase{"CAN without a header byte", 5, Bytes(10, 0x18), 0, false, "Ctrl-X abort", true}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// The b_nak and the abort behind it are both waiting when the sender gets to
// them (it was busy sending its b_crc): the b_return would drop the abort with
// the rest of what waits, so the sender reads it first and sends no b_return.
TEST_F(GiveUp, AbortWaitingBehindTheNakIsHeardBeforeTheReturn) {
    transfer.naks_heard = 5;
    peer->when_sent(slice(data, 126, 128), cat({wire::b_nak(kOld, 64), wire::can_abort(kOld)}));
    EXPECT_EQ(send("DATA.BIN"), -2);
    pc::advance_ticks(2);
    expect_wire(false, false);
    EXPECT_TRUE(console().ends_with("Too many errors\r\n")) << console();
}

// After the b_fend: the b_nak sends the sender back, the abort behind it ends the file.
TEST_F(GiveUp, AbortBehindANakAfterTheFend) {
    transfer.naks_heard = 5;
    wire::SenderStream whole = blocks(kOld, data, 0, {128, 140, 32});
    whole.fend();
    peer->when_sent(wire::b_fend(kOld, whole.running_crc), cat({wire::b_nak(kOld, 250), wire::can_abort(kOld)}));
    EXPECT_EQ(send("DATA.BIN"), -2);
    Bytes s = sent();
    Bytes before = cat({init, whole.bytes});
    ASSERT_GE(s.size(), before.size());
    EXPECT_EQ(hex(slice(s, 0, before.size())), hex(before));
    // At most the b_return and a little data from 250 follow; no b_fend again.
    Bytes rest = slice(s, before.size(), s.size());
    Bytes again = cat({wire::b_return(kOld, 250), wire::stream(kOld, slice(data, 250, 300))});
    ASSERT_LE(rest.size(), again.size()) << hex(rest);
    EXPECT_EQ(hex(rest), hex(slice(again, 0, rest.size())));
    EXPECT_TRUE(console().ends_with("Too many errors\r\n")) << console();
}

// The b_naks of the run add up over its files: send_file does not start them over.
TEST_F(GiveUp, NaksHeardRunOverTheFilesOfARun) {
    transfer.naks_heard = 3;
    wire::SenderStream again = blocks(kOld, data, 64, {64, 76, 88, 8});
    again.fend();
    peer->when_sent(first_crc(), wire::b_nak(kOld, 64));
    ack_fend(kOld, again.running_crc, 300);
    EXPECT_EQ(send("DATA.BIN"), 0);
    EXPECT_EQ(transfer.naks_heard, 4);
    EXPECT_EQ(transfer.error_count, 1);
}

}  // namespace
}  // namespace mvtest
