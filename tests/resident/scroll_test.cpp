/*
 * Drives the scrolling message line one timer tick at a time and reads the result from video
 * memory. The fixture boots a machine on the virtual clock, points scroll_line at a prepared row
 * and remembers the BIOS timer vector. A test sets scroll_on first and then calls start_scroll,
 * which hooks interrupt 08h if it is not hooked yet. Stopping with 1 gives the vector back, while
 * stopping with 0 halts the text but leaves the handler in place for the next run.
 */
#include "resident/scroll.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "control/program_state.h"
#include "platform/boot.h"
#include "platform/pc.h"
#include "settings/settings.h"

namespace {

constexpr uint16_t kSeg = 0xB800;
// Row 20, column 2, at two bytes a cell: (1600 + 2) * 2 = 3204.
constexpr uint16_t kRow20 = (20 * 80 + 2) * 2;

// Collects the characters of the 76 scrolling cells, columns 2 to 77, skipping the attribute byte
// after each.
std::string line_text() {
    const uint8_t* p = pc::mem(pc::far(kSeg, kRow20));
    std::string s;
    for (int i = 0; i < 76; ++i) s += char(p[2 * i]);
    return s;
}

int popup_checks = 0;
void count_popup_check() { ++popup_checks; }

class ScrollingLine : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_program_state();
        pc::MachineConfig cfg;
        cfg.clock = pc::ClockKind::virtual_clock;
        cfg.bell = false;
        pc::boot(cfg);
        scroll_line.scroll_cells = pc::far(kSeg, kRow20);
        // Row 20 as a template leaves it: 'R' cells on attribute 0x30, and marks around it.
        for (int c = 0; c < 80; ++c) pc::poke16(kSeg, uint16_t((20 * 80 + c) * 2), uint16_t(0x3000 | 'R'));
        bios_timer_ = pc::get_vector(0x08);
    }
    // Unhooks the timer even when a test failed half way or left the handler resident, so the next
    // test starts without it.
    void TearDown() override { stop_scroll(1); }
    pc::FarPtr bios_timer_;
};

TEST_F(ScrollingLine, OneStepEveryFifthTickInAttribute3) {
    scroll_line.scroll_on = msg_line;
    start_scroll();
    EXPECT_EQ(scroll_line.timer_hooked, 1);
    EXPECT_FALSE(pc::get_vector(0x08) == bios_timer_);
    // Starting only recolours the line: the characters stay until the first step. The two checks
    // after the loop cover the cells just outside it, columns 1 and 78.
    for (int c = 2; c < 78; ++c) {
        const uint8_t* p = pc::mem(pc::far(kSeg, uint16_t((20 * 80 + c) * 2)));
        EXPECT_EQ(p[0], 'R');
        EXPECT_EQ(p[1], 3);
    }
    EXPECT_EQ(pc::peek8(kSeg, (20 * 80 + 1) * 2 + 1), 0x30);
    EXPECT_EQ(pc::peek8(kSeg, (20 * 80 + 78) * 2 + 1), 0x30);

    const uint32_t ticks = pc::bios_ticks();
    std::string expected(76, 'R');
    for (int step = 0; step < 12; ++step) {
        for (int i = 0; i < 4; ++i) {
            pc::advance_ticks(1);
            ASSERT_EQ(line_text(), expected) << "moved before its fifth tick, step " << step;
        }
        pc::advance_ticks(1);
        // A step drops the left-most character and brings in the next one of the text at the
        // right. Twelve steps of five ticks make the 60 ticks checked below.
        expected = expected.substr(1) + scroll_text[step];
        ASSERT_EQ(line_text(), expected) << "step " << step;
    }
    // The previous handler still counts the ticks.
    EXPECT_EQ(pc::bios_ticks() - ticks, 60u);
    EXPECT_EQ(pc::peek8(kSeg, (20 * 80 + 78) * 2), 'R');
}

TEST_F(ScrollingLine, LastCharacterIsFollowedByTheFirst) {
    const size_t n = std::strlen(scroll_text);
    ASSERT_GT(n, 0u);
    scroll_line.scroll_on = 1;
    start_scroll();
    // This gives n + 3 steps. The 76 cells then hold the last 73 characters of the text followed
    // by its first 3.
    pc::advance_ticks(uint32_t(5 * (n + 3)));
    // The newest cell is the right-most one; the text wrapped with no gap.
    ASSERT_GE(n, 73u);
    const std::string text(scroll_text);
    EXPECT_EQ(line_text(), text.substr(n - 73) + text.substr(0, 3));
}

TEST_F(ScrollingLine, StillWhenTheLineIsOffButTheTimerIsHooked) {
    msg_line = 0;
    scroll_line.scroll_on = msg_line;
    start_scroll();
    EXPECT_EQ(scroll_line.timer_hooked, 1);
    // Enough for ten steps if the line were on. The attribute must stay 0x30 too, so starting with
    // the line off does not recolour it.
    pc::advance_ticks(50);
    EXPECT_EQ(line_text(), std::string(76, 'R'));
    EXPECT_EQ(pc::peek8(kSeg, kRow20 + 1), 0x30);
}

TEST_F(ScrollingLine, ForegroundRunGivesTheTimerVectorBack) {
    // The timer handler calls this once a tick, whether or not the tick moves the text, so 7 ticks
    // give 7 calls. After the vector is given back the count stands still.
    popup_check = count_popup_check;
    popup_checks = 0;
    scroll_line.scroll_on = 1;
    start_scroll();
    pc::advance_ticks(7);
    EXPECT_EQ(popup_checks, 7);
    stop_scroll(1);
    EXPECT_EQ(scroll_line.timer_hooked, 0);
    EXPECT_EQ(scroll_line.scroll_on, 0);
    EXPECT_TRUE(pc::get_vector(0x08) == bios_timer_);
    pc::advance_ticks(10);
    EXPECT_EQ(popup_checks, 7);
}

TEST_F(ScrollingLine, ResidentCopyKeepsItsHandlerAndTheCountdownCarriesOver) {
    scroll_line.scroll_on = 1;
    start_scroll();
    pc::advance_ticks(7);  // one step, then two ticks toward the next
    EXPECT_EQ(line_text().back(), scroll_text[0]);
    // Five of the seven ticks went into the first step and two into the next, which leaves 5 - 2 =
    // 3.
    EXPECT_EQ(scroll_line.scroll_countdown, 3);
    stop_scroll(0);
    const pc::FarPtr ours = pc::get_vector(0x08);
    EXPECT_FALSE(ours == bios_timer_);
    EXPECT_EQ(scroll_line.timer_hooked, 1);
    // The handler still runs, but with scrolling stopped it must not touch the countdown.
    pc::advance_ticks(20);
    EXPECT_EQ(scroll_line.scroll_countdown, 3);

    // The next run restarts the text; its first step comes 3 ticks in.
    scroll_line.scroll_on = 1;
    start_scroll();
    EXPECT_TRUE(pc::get_vector(0x08) == ours);
    pc::advance_ticks(2);
    EXPECT_EQ(line_text().back(), scroll_text[0]);
    EXPECT_EQ(line_text()[74], 'R');
    // The third tick completes the interrupted count of five. The old first character moves left
    // to cell 74 and the restarted text brings in the same character again, so both cells match.
    pc::advance_ticks(1);
    EXPECT_EQ(line_text()[74], scroll_text[0]);
    EXPECT_EQ(line_text().back(), scroll_text[0]);
}

}  // namespace
