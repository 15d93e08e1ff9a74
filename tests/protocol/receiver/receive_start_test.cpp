// Asking the sender to start: b_apto (or 'S'), the answers to it, giving up.
#include <algorithm>
#include <filesystem>

#include "platform/pc.h"
#include "protocol/transfer.h"
#include "receiver_fixture.h"
#include "serial/serial.h"
#include "settings/settings.h"

namespace mvtest {
namespace {

using StartTest = ReceiverTest;

Bytes slice_from(const Bytes& b, size_t from) { return Bytes(b.begin() + long(from), b.end()); }

TEST_F(StartTest, SenderEndingTheBatchGetsFourAcksAndEndsTheRun) {
    peer->when_sent(wire::b_apto(kOld), wire::b_end(kOld));
    EXPECT_EQ(receive(nullptr), -3);
    EXPECT_EQ(sent(), cat({wire::b_apto(kOld), repeat(wire::b_ack(kOld, 0), 4)})) << hex(sent());
    EXPECT_NE(console().find("End session"), std::string::npos);
}

// The quiet-line wait before asking for the next file: right after a file
// that arrived whole it hears the sender's b_end and ends the batch at once;
// a damaged one, or one at the start of a run, is dropped as ever and the
// b_apto follows once the line has been quiet for 19 ticks.
struct QuietWaitCase {
    const char* what;
    bool after_file;
    bool damaged;
};

void PrintTo(const QuietWaitCase& c, std::ostream* os) { *os << c.what; }

class EndInQuietWait : public ReceiverTest, public ::testing::WithParamInterface<QuietWaitCase> {};

TEST_P(EndInQuietWait, EndsTheBatchOnlyOnAWholeBEndAfterAFile) {
    const QuietWaitCase& c = GetParam();
    const uint8_t header = c.after_file ? 0x30 : kOld;
    Bytes end = wire::b_end(header);
    if (c.damaged) end.back() ^= 0x01;
    uint32_t position = 0;
    if (c.after_file) {
        Bytes data = wire::pattern(1500, 5);
        position = uint32_t(data.size());
        script_file("ONE.TXT", header, data);
        peer->when_sent(wire::b_ack(header, position), end);  // the sender ends the batch at once
        ASSERT_EQ(receive(nullptr), 1);
        EXPECT_EQ(read_file("ONE.TXT"), data);
    } else {
        peer->feed_at(pc::bios_ticks() + 3, end);
    }
    const size_t before = peer->sent_log().size();
    const uint32_t end_came = c.after_file ? peer->sent_log().back().tick : pc::bios_ticks() + 3;
    if (c.damaged || !c.after_file) peer->when_sent(wire::b_apto(header), wire::b_end(header));

    EXPECT_EQ(receive(nullptr), -3);
    Bytes next = slice_from(sent(), before);
    Bytes acks = repeat(wire::b_ack(header, position), 4);
    const uint32_t answered = peer->sent_log()[before].tick;
    if (c.after_file && !c.damaged) {
        EXPECT_EQ(hex(next), hex(acks)) << "no b_apto before the answer";
        EXPECT_LE(answered - end_came, 3u);
    } else {
        EXPECT_EQ(hex(next), hex(cat({wire::b_apto(header), acks})));
        EXPECT_GE(answered - end_came, 19u) << "the b_apto waited for a quiet line";
    }
    EXPECT_TRUE(console().ends_with("End session\r\n")) << console();
}

INSTANTIATE_TEST_SUITE_P(Cases, EndInQuietWait,
                         ::testing::Values(QuietWaitCase{"b_end after a file", true, false},
                                           QuietWaitCase{"damaged b_end after a file", true, true},
                                           QuietWaitCase{"b_end at the start of a run", false, false}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// From opening the port to the first b_apto: the tick's wait before OUT2
// and the quiet-line wait, which on a silent line ends at the 19th tick
// after it began.
TEST_F(StartTest, TheFirstAptoGoesOutTwentyTicksAfterThePortOpened) {
    close_port();
    pc::advance_ticks(3);
    pc::advance_ns(20'000'000);  // part way into a tick
    const uint32_t opened = pc::bios_ticks();
    open_port();
    peer->when_sent(wire::b_apto(kOld), wire::b_end(kOld));
    EXPECT_EQ(receive(nullptr), -3);
    ASSERT_FALSE(peer->sent_log().empty());
    EXPECT_EQ(peer->sent_log().front().tick - opened, 20u);
}

TEST_F(StartTest, DamagedInitIsAnsweredWithNakAndAwaitedAgainWithoutAnotherApto) {
    Bytes data = wire::pattern(1200, 3);
    Bytes damaged = wire::b_init(kOld, "F.TXT", 1000, 0x30, 1200);
    damaged.back() ^= 0x01;
    peer->when_sent(wire::b_apto(kOld), damaged);
    peer->when_sent(wire::b_nak(kOld, 0), wire::b_init(kOld, "F.TXT", 1000, 0x30, 1200));
    peer->when_sent(wire::b_ack(kOld, 0), blocks(0x30, data));
    EXPECT_EQ(receive(nullptr), 1);
    EXPECT_EQ(sent(), cat({wire::b_apto(kOld), wire::b_nak(kOld, 0), wire::b_ack(kOld, 0), wire::b_ack(0x30, 1200)}))
        << hex(sent());
    EXPECT_EQ(read_file("F.TXT"), data);
    EXPECT_EQ(console().find('?'), std::string::npos);
}

TEST_F(StartTest, TwentySilentWaitsEndInNoStartBlockAndTheCanAbort) {
    EXPECT_EQ(receive(nullptr), -2);
    EXPECT_EQ(sent(), cat({repeat(wire::b_apto(kOld), 20), wire::can_abort(kOld)})) << hex(sent());
    std::string text = console();
    EXPECT_EQ(std::count(text.begin(), text.end(), '?'), 20);
    EXPECT_NE(text.find("No start block"), std::string::npos);
    // One b_apto per wait of 54 ticks.
    const auto& log = peer->sent_log();
    uint32_t first = log.front().tick, last_apto = log[19 * 17].tick;
    EXPECT_GE(last_apto - first, 19u * 54);
    EXPECT_LE(last_apto - first, 19u * 56);
}

TEST_F(StartTest, OldModeAsksWithTheSingleByteS) {
    old_mode = 1;
    Bytes data = wire::pattern(10, 4);
    peer->when_sent({'S'}, wire::b_init(kOld, "OLD.TXT", 1, 0x31, 10));
    peer->when_sent(wire::b_ack(kOld, 0), blocks(0x31, data));
    EXPECT_EQ(receive(nullptr), 0);
    EXPECT_EQ(sent(), cat({{'S'}, wire::b_ack(kOld, 0), wire::b_ack(0x31, 10)})) << hex(sent());
    EXPECT_EQ(read_file("OLD.TXT"), data);
}

TEST_F(StartTest, CanFromTheSenderEndsWithCtrlXEnd) {
    peer->when_sent(wire::b_apto(kOld), wire::can_abort(kOld));
    EXPECT_EQ(receive(nullptr), -2);
    EXPECT_EQ(sent(), wire::b_apto(kOld));
    EXPECT_NE(console().find("Ctrl-X end"), std::string::npos);
}

TEST_F(StartTest, EscAfterAFailedWaitIsUserAbort) {
    press_esc_at(40);
    EXPECT_EQ(receive(nullptr), -2);
    EXPECT_EQ(sent(), cat({wire::b_apto(kOld), wire::can_abort(kOld)})) << hex(sent());
    EXPECT_NE(console().find("User abort"), std::string::npos);
}

TEST_F(StartTest, CarrierLostWhileAskingLeavesThroughTheCommonAbortWithoutALogLine) {
    peer->set_dcd(false);
    EXPECT_EQ(receive(nullptr), -2);
    EXPECT_EQ(sent(), cat({wire::b_apto(kOld), wire::can_abort(kOld)})) << hex(sent());
    EXPECT_NE(console().find("Time-out or carrier\r\n** recovery possible **\r\n"), std::string::npos);
    EXPECT_FALSE(exists("tavlin.log"));
}

TEST_F(StartTest, APathAsksForItsFileNameAndStoresThere) {
    std::filesystem::create_directory(path("IN"));
    Bytes data = wire::pattern(500, 5);
    peer->when_sent(wire::b_apto(kOld, "WANTED.TXT"), wire::b_init(kOld, "OTHER.TXT", 1, 0x32, 500));
    peer->when_sent(wire::b_ack(kOld, 0), blocks(0x32, data));
    EXPECT_EQ(receive("IN\\WANTED.TXT"), 0);
    EXPECT_EQ(sent(), cat({wire::b_apto(kOld, "WANTED.TXT"), wire::b_ack(kOld, 0), wire::b_ack(0x32, 500)}))
        << hex(sent());
    EXPECT_EQ(read_file("IN/WANTED.TXT"), data);
    EXPECT_FALSE(exists("OTHER.TXT"));
}

TEST_F(StartTest, PathsThatDoNotFitAreRefusedBeforeAnythingIsSent) {
    std::string long_dir(130, 'D');
    const std::string paths[] = {
        "IN\\LONGERNAME.TXT",           // 15 characters: no room in the name field of b_apto
        long_dir + "\\F.TXT",           // longer than any DOS path
        std::string(122, 'D') + "\\F",  // fits, but its working file F.BAD would not
    };
    for (const std::string& p : paths) {
        peer->clear_sent();
        EXPECT_EQ(receive(p.c_str()), -2) << p;
        EXPECT_TRUE(sent().empty()) << p;
    }
    EXPECT_NE(console().find("Path too long"), std::string::npos);
}

}  // namespace
}  // namespace mvtest
