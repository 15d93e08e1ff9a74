/*
 * Checks the BIOS wrappers for keyboard, adapter, cursor, page and scrolling against the virtual
 * machine. Keys go in at the keyboard device, and results are read back from the wrappers, the
 * BIOS data area and video memory. A counter on interrupt 28h shows when a wrapper gives DOS its
 * idle call. Some tests boot again with another adapter, which also replaces that counter's
 * machine.
 */
#include <gtest/gtest.h>

#include "platform/bios/bios.h"
#include "platform/devices/keyboard.h"
#include "platform/devices/video_adapter.h"
#include "screen/bios_services.h"
#include "support/bios_test_pc.h"

namespace {

constexpr uint64_t kMs = 1'000'000;

int idle_calls = 0;
void count_idle(pc::Regs&) { ++idle_calls; }

class BiosServices : public ::testing::Test {
  protected:
    void SetUp() override {
        mvtest::boot_virtual();
        idle_calls = 0;
        pc::set_vector(0x28, pc::register_handler(count_idle, 0x2000));
    }
    // Lets 200 ms pass after the key, so its code is in the BIOS buffer before a wrapper looks.
    void press(uint8_t scan, uint8_t mods = 0) {
        pc::keyboard_press(scan, mods);
        pc::advance_ns(200 * kMs);
    }
};

// A waiting key is reported as 0x100 plus its character. F1 has character 0 and gives 0x100, which
// still differs from the 0 of an empty buffer; the A key gives 0x100 + 0x61 = 0x161.
TEST_F(BiosServices, KeyWaitingReportsExtendedKeysAndLeavesThemInTheBuffer) {
    EXPECT_EQ(key_waiting(), 0);
    EXPECT_EQ(idle_calls, 1);
    press(pc::scan::f1);
    EXPECT_EQ(key_waiting(), 0x100);
    EXPECT_EQ(key_waiting(), 0x100);
    EXPECT_EQ(idle_calls, 1) << "no idle call while a key waits";
    EXPECT_EQ(pc::keyboard_buffered(), 1u);
    EXPECT_EQ(read_key(), 0xBB);
    EXPECT_EQ(pc::keyboard_buffered(), 0u);
    press(0x1E);
    EXPECT_EQ(key_waiting(), 0x161);
}

// A key with a character gives that character; one without gives its scan code with bit 7 set, so
// F10 is 0x44 + 0x80 = 0xC4. Ctrl-PgUp (0x84) and F12 (0x86) have bit 7 set already and come
// through unchanged.
TEST_F(BiosServices, ReadKeyGivesCharacterCodesOrScanCodesWithBit7) {
    struct Case {
        uint8_t scan, mods, result;
    } cases[] = {
        {pc::scan::esc, 0, 27},
        {pc::scan::enter, 0, 13},
        {pc::scan::backspace, 0, 8},
        {0x1E, 0, 'a'},
        {pc::scan::f1, 0, 0xBB},
        {pc::scan::f10, 0, 0xC4},
        {pc::scan::page_up, pc::kModCtrl, 0x84 | 0x80},
        {pc::scan::f12, 0, 0x86},
        {pc::scan::up, 0, 0xC8},
    };
    for (const Case& c : cases) {
        press(c.scan, c.mods);
        EXPECT_EQ(read_key(), c.result) << "scan " << int(c.scan);
    }
}

TEST_F(BiosServices, ReadKeyCallsTheDosIdleInterruptUntilAKeyComes) {
    // The key goes down 300 ms from now, so read_key starts on an empty buffer and has to wait,
    // making idle calls on the way.
    pc::keyboard_scan_code(0x1E, 300 * kMs);
    pc::keyboard_scan_code(0x9E);
    uint64_t t0 = pc::now_ns();
    EXPECT_EQ(read_key(), 'a');
    EXPECT_GE(pc::now_ns() - t0, 300 * kMs);
    EXPECT_GT(idle_calls, 1);
}

// The check removes the key it looks at, so a key other than ESC is lost to whoever reads next. An
// empty buffer costs one idle call.
TEST_F(BiosServices, EscPressedTakesWhateverKeyWaits) {
    EXPECT_EQ(esc_pressed(), 0);
    EXPECT_EQ(idle_calls, 1);
    press(0x1E);
    EXPECT_EQ(esc_pressed(), 0);
    EXPECT_EQ(pc::keyboard_buffered(), 0u) << "the A is gone";
    press(pc::scan::esc);
    EXPECT_EQ(esc_pressed(), 1);
    EXPECT_EQ(pc::keyboard_buffered(), 0u);
}

TEST_F(BiosServices, DetectAdapterReadsTheEgaByteThenTheEquipmentWord) {
    // A non-zero EGA byte with bit 3 clear gives 2. With the byte 0, or bit 3 set as in 0x68, bits
    // 4 and 5 of the equipment byte decide: both set (0x30) gives 0 for monochrome, otherwise 1.
    struct Case {
        uint8_t ega, equipment;
        int16_t result;
    } cases[] = {
        {0x00, 0x30, 0}, {0x00, 0x20, 1}, {0x00, 0x10, 1}, {0x60, 0x30, 2},
        {0x68, 0x30, 0}, {0x68, 0x20, 1}, {0x01, 0x00, 2},
    };
    for (const Case& c : cases) {
        pc::poke8(0x40, 0x87, c.ega);
        pc::poke8(0x40, 0x10, c.equipment);
        EXPECT_EQ(detect_adapter(), c.result) << int(c.ega) << " " << int(c.equipment);
    }
    // The same three answers again, this time from the bytes a real boot leaves for each adapter.
    for (auto [adapter, result] : {std::pair{pc::Adapter::ega_colour, 2}, std::pair{pc::Adapter::cga_colour, 1},
                                   std::pair{pc::Adapter::monochrome, 0}}) {
        mvtest::boot_virtual(adapter);
        EXPECT_EQ(detect_adapter(), result);
    }
}

// The word at 40:60 holds the cursor's start line in the high byte and its end line in the low
// byte: 6 to 7 in colour, 12 to 13 in monochrome. Bit 5 of the start line, 0x2000, hides it.
TEST_F(BiosServices, ShowCursorPicksTheLinesByModeAndHidesWith2000) {
    show_cursor(1);
    EXPECT_EQ(pc::peek16(0x40, 0x60), 0x0607);
    show_cursor(0);
    EXPECT_EQ(pc::peek16(0x40, 0x60), 0x2000);
    EXPECT_FALSE(pc::video_view().cursor_visible);
    mvtest::boot_virtual(pc::Adapter::monochrome);
    show_cursor(1);
    EXPECT_EQ(pc::peek16(0x40, 0x60), 0x0C0D);
    EXPECT_TRUE(pc::video_view().cursor_visible);
    show_cursor(0);
    EXPECT_EQ(pc::peek16(0x40, 0x60), 0x2000);
}

TEST_F(BiosServices, ModePageAndCursorWrappers) {
    uint8_t columns = 0;
    EXPECT_EQ(get_video_mode(columns), 3);
    EXPECT_EQ(columns, 80);
    set_video_mode(4);
    EXPECT_EQ(get_video_mode(columns), 4);
    EXPECT_EQ(columns, 40);
    // Returns to 80-column text, because the page size and the cursor column used below depend on
    // it.
    set_video_mode(2);
    EXPECT_EQ(get_video_mode(columns), 2);
    EXPECT_EQ(columns, 80);

    select_page(9);  // 9 AND 7
    EXPECT_EQ(pc::peek8(0x40, 0x62), 1);
    // Page 1 starts 4096 bytes into video memory, the size of one 80 by 25 text page.
    EXPECT_EQ(pc::peek16(0x40, 0x4E), 0x1000);
    select_page(0);

    set_cursor(12, 70);
    uint8_t row = 0, column = 0;
    get_cursor(row, column);
    EXPECT_EQ(row, 12);
    EXPECT_EQ(column, 70);
    // Moves relative to the current position: 70 + 5 = 75, in the same row.
    cursor_right(5);
    get_cursor(row, column);
    EXPECT_EQ(row, 12);
    EXPECT_EQ(column, 75);
}

TEST_F(BiosServices, ScrollUpAndDownMoveTheWindowAndZeroLinesBlanksIt) {
    auto cell = [](int row, int column) { return pc::peek16(0xB800, uint16_t((row * 80 + column) * 2)); };
    // Fills each row with its own letter, row 0 with A and row 5 with F, so a cell's letter tells
    // which row it came from.
    for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 80; ++c) pc::poke16(0xB800, uint16_t((r * 80 + c) * 2), uint16_t(0x0700 | ('A' + r)));
    scroll_up(1, 10, 20, 5, 8, 0x1E);  // left 10, right 20, top 5, bottom 8
    EXPECT_EQ(cell(5, 10), 0x0700 | 'G');
    EXPECT_EQ(cell(7, 20), 0x0700 | 'I');
    EXPECT_EQ(cell(8, 15), 0x1E20);
    EXPECT_EQ(cell(5, 9), 0x0700 | 'F') << "outside the window";
    EXPECT_EQ(cell(9, 15), 0x0700 | 'J');
    // Rows 5 and 6, now G and H, move down to 7 and 8, and the two rows opened at the top are
    // blanked in the new attribute.
    scroll_down(2, 10, 20, 5, 8, 0x2F);
    EXPECT_EQ(cell(5, 12), 0x2F20);
    EXPECT_EQ(cell(6, 12), 0x2F20);
    EXPECT_EQ(cell(7, 12), 0x0700 | 'G');
    EXPECT_EQ(cell(8, 12), 0x0700 | 'H');
    scroll_up(0, 0, 79, 0, 24, 0x30);
    for (int r = 0; r < 25; ++r) EXPECT_EQ(cell(r, 79), 0x3020);
}

}  // namespace
