// The wait for the receiver's start signal, in both protocols.
#include <functional>
#include <utility>
#include <vector>

#include "platform/pc.h"
#include "protocol/transfer.h"
#include "protocol/transfer_state.h"
#include "sender_fixture.h"
#include "settings/settings.h"

namespace mvtest {
namespace {

constexpr uint8_t kCan = 0x18;

class Start : public SenderTest {
  public:
    void SetUp() override {
        SenderTest::SetUp();
        write_file("DATA.BIN", {});
        init = init_for("DATA.BIN", kOld, 0);
    }
    // The receiver's answers for the empty file once it is announced.
    void answer_announcement() {
        ack_init(init);
        ack_fend(kOld, 0, 0);
    }
    Bytes started() const { return cat({init, wire::b_fend(kOld, 0)}); }
    Bytes init;
};

// old_mode: the single byte 'S'; five CAN in a row give up, four do not.
struct OldCase {
    const char* what;
    Bytes line;
    bool starts;
};

class OldModeStart : public Start, public ::testing::WithParamInterface<OldCase> {};

TEST_P(OldModeStart, WaitsForS) {
    const OldCase& c = GetParam();
    old_mode = 1;
    peer->feed_at(kAptoTick, c.line);
    answer_announcement();
    uint32_t began = pc::bios_ticks();
    if (c.starts) {
        EXPECT_EQ(send("DATA.BIN"), 0);
        EXPECT_EQ(hex(sent()), hex(started()));
    } else {
        EXPECT_EQ(send("DATA.BIN"), -2);
        EXPECT_TRUE(sent().empty()) << hex(sent());
        EXPECT_TRUE(console().ends_with("No Start\r\n")) << console();
        // Without five CAN the one deadline of timeout_table[45] ends the wait.
        if (c.line.empty()) {
            EXPECT_GE(pc::bios_ticks() - began, 810u);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, OldModeStart,
    ::testing::Values(OldCase{"S", Bytes{'S'}, true}, OldCase{"noise then S", Bytes{'x', 0x16, 'S'}, true},
                      OldCase{"four CAN, a byte, S", Bytes{kCan, kCan, kCan, kCan, 'x', 'S'}, true},
                      OldCase{"four CAN then S", Bytes{kCan, kCan, kCan, kCan, 'S'}, true},
                      OldCase{"five CAN", Bytes{kCan, kCan, kCan, kCan, kCan, 'S'}, false},
                      OldCase{"nothing", Bytes{}, false}));

// The failures of the start with b_apto.
struct StartFailure {
    const char* what;
    std::function<void(Start&)> line;  // what the receiver does
    int16_t result;
    const char* message;  // the last console line; "" for none
};

class StartFails : public Start, public ::testing::WithParamInterface<StartFailure> {};

TEST_P(StartFails, ReturnsItsResultAndSendsNothing) {
    const StartFailure& c = GetParam();
    c.line(*this);
    EXPECT_EQ(send("DATA.BIN"), c.result);
    EXPECT_TRUE(sent().empty()) << hex(sent());
    std::string last = std::string(c.message) + (c.message[0] ? "\r\n" : "");
    EXPECT_TRUE(console().ends_with("Wait Start ...\r\n" + last)) << console();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartFails,
    ::testing::Values(StartFailure{"CAN", [](Start& t) { t.peer->feed_at(kAptoTick, wire::can_abort(kOld)); }, -1, ""},
                      StartFailure{"b_end", [](Start& t) { t.peer->feed_at(kAptoTick, wire::b_end(kOld)); }, -3, ""},
                      StartFailure{"unexpected packet",
                                   [](Start& t) { t.peer->feed_at(kAptoTick, wire::b_ack(kOld, 0)); }, -2, "No Start"},
                      StartFailure{"45 time-outs", [](Start&) {}, -2, "No Start"},
                      StartFailure{"ESC", [](Start& t) { t.press_esc(); }, -2, "No Start"},
                      StartFailure{"carrier lost",
                                   [](Start& t) {
                                       carrier_check = 1;
                                       t.peer->set_dcd(false);
                                   },
                                   -2, "Carrier?"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// The quiet-line waits of the start (19 ticks before the first hunt for
// b_apto, 4 after each hunt that timed out: ticks 37 to 41 here) hear a whole
// b_apto under the header byte in use and answer it at once; anything else
// still only restarts the wait and is dropped.
struct InQuietWait {
    const char* what;
    std::vector<std::pair<uint32_t, Bytes>> line;  // ticks after the call
    uint32_t answered_at;                          // the b_init's first byte, ticks after the call
};

void PrintTo(const InQuietWait& c, std::ostream* os) { *os << c.what; }

class StartInQuietWait : public Start, public ::testing::WithParamInterface<InQuietWait> {};

Bytes damaged(Bytes b) {
    b.back() ^= 0x01;
    return b;
}

TEST_P(StartInQuietWait, AnswersTheFirstWholeApto) {
    const InQuietWait& c = GetParam();
    uint32_t began = pc::bios_ticks();
    for (const auto& [at, bytes] : c.line) peer->feed_at(began + at, bytes);
    answer_announcement();
    EXPECT_EQ(send("DATA.BIN"), 0);
    EXPECT_EQ(hex(sent()), hex(started())) << "no b_nak for what the wait dropped";
    ASSERT_FALSE(peer->sent_log().empty());
    EXPECT_EQ(peer->sent_log().front().tick - began, c.answered_at);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, StartInQuietWait,
    ::testing::Values(InQuietWait{"b_apto", {{10, wire::b_apto(kOld)}}, 10},
                      InQuietWait{"noise, then b_apto", {{10, cat({{0x16, 0x41, 0x00}, wire::b_apto(kOld)})}}, 10},
                      InQuietWait{"damaged b_apto, then one after the wait",
                                  {{10, damaged(wire::b_apto(kOld))}, {40, wire::b_apto(kOld)}},
                                  40},
                      InQuietWait{
                          "b_apto under another header byte", {{10, wire::b_apto(0x30)}, {40, wire::b_apto(kOld)}}, 40},
                      InQuietWait{"b_ack", {{10, wire::b_ack(kOld, 0)}, {40, wire::b_apto(kOld)}}, 40},
                      InQuietWait{"b_apto after the first hunt timed out", {{38, wire::b_apto(kOld)}}, 38},
                      InQuietWait{"damaged b_apto after the first hunt timed out",
                                  {{38, damaged(wire::b_apto(kOld))}, {50, wire::b_apto(kOld)}},
                                  50}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(Start, AptoHeardInTheQuietWaitNamesTheFileToSend) {
    peer->feed_at(pc::bios_ticks() + 5, wire::b_apto(kOld, "DATA.BIN"));
    answer_announcement();
    EXPECT_EQ(send(nullptr), 0);
    EXPECT_EQ(hex(sent()), hex(started()));
}

TEST_F(Start, FortyFiveDamagedAptoAreEachAnsweredWithNak) {
    Bytes damaged = wire::b_apto(kOld);
    damaged.back() ^= 0xFF;
    peer->feed_at(kAptoTick, damaged);
    // The b_nak's position is whatever its template held: 0 here.
    for (int i = 1; i < 45; ++i) peer->when_sent(wire::b_nak(kOld, 0), damaged);
    EXPECT_EQ(send("DATA.BIN"), -1);
    Bytes naks;
    for (int i = 0; i < 45; ++i) append(naks, wire::b_nak(kOld, 0));
    EXPECT_EQ(hex(sent()), hex(naks));
    EXPECT_TRUE(console().ends_with("Wait Start ...\r\n")) << console();
}

}  // namespace
}  // namespace mvtest
