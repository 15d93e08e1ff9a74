// The tick clock: ticks_since across midnight and in 16 bits, delay_ticks and
// wait_line_quiet timing.
#include <vector>

#include "serial_fixture.h"

namespace mvtest {
namespace {

// Ticks spent before midnight are not counted. When the clock reads lower than the mark,
// ticks_since rewrites the caller's mark to 0 and gives the count since midnight, here 5.
TEST_F(SerialLine, TicksSinceStartsAgainFromMidnight) {
    boot(1573000);
    uint32_t mark = tick_count();
    EXPECT_EQ(mark, 1573000u);
    run_to_tick(5);
    EXPECT_EQ(ticks_since(mark), 5);
    EXPECT_EQ(mark, 0u) << "the mark was moved to midnight";
    // A second call starts from the moved mark, so it gives 5 again and the reset adds nothing.
    EXPECT_EQ(ticks_since(mark), 5);
}

TEST_F(SerialLine, TicksSinceKeepsSixteenBits) {
    boot(70000);
    uint32_t mark = 0;
    // 70000 - 65536 = 4464. The mark stays at 0 because the clock has not fallen below it.
    EXPECT_EQ(ticks_since(mark), uint16_t(70000 - 65536));
    EXPECT_EQ(mark, 0u);
}

TEST_F(SerialLine, DelayTicksWaitsUntilMoreThanNTicksHavePassed) {
    pc::advance_ns(20'000'000);  // part way into tick 0
    uint64_t t0 = pc::now_ns();
    // Zero ticks still means a wait for the next tick edge. Starting part way into tick 0, it
    // lasts less than one period.
    delay_ticks(0);
    EXPECT_EQ(tick_count(), 1u) << "delay_ticks(0) returns at the next tick";
    EXPECT_LT(pc::now_ns() - t0, pc::tick_time_ns(1));
    uint64_t t1 = pc::now_ns();
    // This call starts exactly on the edge of tick 1. At tick 2 one tick has passed, which is not
    // more than 1, so it returns at tick 3.
    delay_ticks(1);
    EXPECT_EQ(tick_count(), 3u);
    EXPECT_EQ(pc::now_ns() - t1, pc::tick_time_ns(3) - pc::tick_time_ns(1)) << "two periods from a tick's start";
}

TEST_F(SerialLine, WaitLineQuietOnASilentLineTakesQuietPlusOneTicks) {
    run_to_tick(3);
    wait_line_quiet(18);
    EXPECT_EQ(tick_count(), 3u + 19u);
}

TEST_F(SerialLine, WaitLineQuietRestartsOnEachByteAndDropsIt) {
    open_port();
    uint32_t t0 = tick_count();
    // Each arrival starts the quiet count anew. Counting from the start would end at t0 + 19 and
    // from the first byte at t0 + 24; the last arrival gives t0 + 31.
    peer->feed_at(t0 + 5, {0x41});
    peer->feed_at(t0 + 12, {0x42, 0x43});
    wait_line_quiet(18);
    EXPECT_EQ(tick_count(), t0 + 12 + 19);
    EXPECT_EQ(rx_ring.head, rx_ring.tail) << "what arrived was dropped";
}

std::vector<uint8_t> shown;

TEST_F(SerialLine, WaitLineQuietHearingEndsAtTheByteItListensFor) {
    open_port();
    uint32_t t0 = tick_count();
    shown.clear();
    // The listener is asked byte by byte in order of arrival, and its true for 0x42 ends the wait
    // before 0x43 is taken.
    peer->feed_at(t0 + 5, {0x41, 0x42, 0x43});
    EXPECT_TRUE(wait_line_quiet_hearing(18, [](uint8_t b) {
        shown.push_back(b);
        return b == 0x42;
    }));
    EXPECT_EQ(tick_count(), t0 + 5) << "no quiet time after the byte heard";
    EXPECT_EQ(shown, (std::vector<uint8_t>{0x41, 0x42}));
    ASSERT_EQ(serial_get(2), 0) << "what came after it stays for the caller";
    EXPECT_EQ(last_byte, 0x43);
}

TEST_F(SerialLine, WaitLineQuietHearingNothingWaitsAndDropsAsWaitLineQuiet) {
    open_port();
    uint32_t t0 = tick_count();
    shown.clear();
    peer->feed_at(t0 + 5, {0x41});
    peer->feed_at(t0 + 12, {0x42, 0x43});
    EXPECT_FALSE(wait_line_quiet_hearing(18, [](uint8_t b) {
        shown.push_back(b);
        return false;
    }));
    EXPECT_EQ(tick_count(), t0 + 12 + 19);
    EXPECT_EQ(shown, (std::vector<uint8_t>{0x41, 0x42, 0x43}));
    EXPECT_EQ(rx_ring.head, rx_ring.tail) << "what arrived was dropped";
}

TEST_F(SerialLine, WaitLineQuietGivesUpOnALineThatNeverFallsSilent) {
    // The overall limit is ten times the quiet time and is seen to act only when a byte arrives.
    // With bytes on even ticks, a limit of 180 ends at 182 and a limit of 4 ends at 6.
    struct Case {
        uint16_t quiet;
        uint32_t returns_after;  // ticks from the start
    } cases[] = {
        {18, 182},  // the first byte seen after more than 180 ticks (bytes every 2 ticks)
        {6554, 6},  // 10 * 6554 kept to 16 bits is 4
    };
    for (bool hearing : {false, true}) {
        for (const auto& c : cases) {
            boot();
            open_port();
            uint32_t t0 = tick_count();
            // A gap of two ticks never satisfies either quiet time, and the stream runs for 400
            // ticks, well past the longer limit, so only the limit can end the wait.
            for (uint32_t t = t0 + 2; t < t0 + 400; t += 2) peer->feed_at(t, {0x55});
            if (hearing)
                EXPECT_FALSE(wait_line_quiet_hearing(c.quiet, [](uint8_t) { return false; }));
            else
                wait_line_quiet(c.quiet);
            EXPECT_EQ(tick_count() - t0, c.returns_after) << c.quiet << (hearing ? " hearing" : "");
            close_port();
        }
    }
}

}  // namespace
}  // namespace mvtest
