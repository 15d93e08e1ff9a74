/*
 * Exercises the video services behind interrupt 10h and checks their effect in returned registers,
 * in video memory words and in the BIOS data area at segment 40h. Calls go in through int10(), or
 * through a hand-filled Regs when more registers are needed, and cell() reads screen words back.
 * The emulated PC is shared global state, so each test boots it before anything else. Within a
 * test the steps depend on their order, because mode, page, cursor and screen contents carry over
 * from one call to the next.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "platform/devices/video_adapter.h"
#include "support/bios_test_pc.h"

namespace {

// Returns the registers as the interrupt left them, so the same helper sets state and queries it.
// ES and BP cannot be passed, which is why the string tests build their own Regs.
pc::Regs int10(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
    pc::Regs r;
    r.ax = ax;
    r.bx = bx;
    r.cx = cx;
    r.dx = dx;
    pc::int86(0x10, r);
    return r;
}

// The word holds the character in its low byte and the attribute in its high byte. Row 2, column
// 78 is at (2 * 80 + 78) * 2 = 476 bytes from page_start, itself a byte offset. The fixed 80 makes
// this wrong for 40-column modes except in row 0.
uint16_t cell(int row, int column, uint16_t seg = 0xB800, uint16_t page_start = 0) {
    return pc::peek16(seg, uint16_t(page_start + (row * 80 + column) * 2));
}

TEST(VideoBios, BootsInColourTextModeWithABlankScreenAndTheBiosDataAreaFilledIn) {
    for (auto adapter : {pc::Adapter::ega_colour, pc::Adapter::cga_colour, pc::Adapter::monochrome}) {
        mvtest::boot_virtual(adapter);
        bool mono = adapter == pc::Adapter::monochrome;
        pc::Regs r = int10(0x0F00);
        EXPECT_EQ(r.al(), mono ? 7 : 3);
        EXPECT_EQ(r.ah(), 80);
        EXPECT_EQ(r.bh(), 0);
        EXPECT_EQ(pc::video_segment(), mono ? 0xB000 : 0xB800);
        EXPECT_EQ(pc::video_status_port(), mono ? 0x3BA : 0x3DA);
        EXPECT_EQ(cell(0, 0, pc::video_segment()), 0x0720);
        EXPECT_EQ(cell(24, 79, pc::video_segment()), 0x0720);
        // Cursor shape, first scan line in the high byte and last in the low: 6 to 7 in colour, 11
        // to 12 in monochrome.
        EXPECT_EQ(pc::peek16(0x40, 0x60), mono ? 0x0B0C : 0x0607);
    }
}

TEST(VideoBios, SetModeChangesColumnsAndClearsUnlessBit7AndRefusesWhatTheAdapterLacks) {
    mvtest::boot_virtual();
    pc::poke16(0xB800, 0, 0x1E41);
    int10(0x0083);  // mode 3, memory kept
    EXPECT_EQ(cell(0, 0), 0x1E41);
    int10(0x0001);
    EXPECT_EQ(int10(0x0F00).ax, 0x2801);  // 40 columns, mode 1
    EXPECT_EQ(cell(0, 0), 0x0720);
    int10(0x0006);
    EXPECT_EQ(int10(0x0F00).ax, 0x5006);
    EXPECT_EQ(pc::peek16(0xB800, 0), 0x0000) << "graphics memory cleared to zero";
    EXPECT_FALSE(pc::video_view().text);
    int10(0x0007);  // a colour adapter has no mode 7
    // A refused mode leaves the current one running, so mode 6 from the step above is still
    // reported.
    EXPECT_EQ(int10(0x0F00).al(), 6);
    int10(0x0013);  // nor graphics modes it does not know
    EXPECT_EQ(int10(0x0F00).al(), 6);

    mvtest::boot_virtual(pc::Adapter::monochrome);
    int10(0x0002);  // a monochrome adapter has nothing but mode 7
    EXPECT_EQ(int10(0x0F00).al(), 7);
}

TEST(VideoBios, CursorShapeAndPositionPerPage) {
    mvtest::boot_virtual();
    int10(0x0100, 0, 0x0D0E);
    EXPECT_EQ(int10(0x0300).cx, 0x0D0E);
    int10(0x0200, 0x0000, 0, 0x0C22);  // page 0 row 12 column 34
    int10(0x0200, 0x0300, 0, 0x0105);  // page 3 row 1 column 5
    EXPECT_EQ(int10(0x0300, 0x0000).dx, 0x0C22);
    EXPECT_EQ(int10(0x0300, 0x0300).dx, 0x0105);
    // Each page has a column byte followed by a row byte, starting at 0040:0050 for page 0.
    EXPECT_EQ(pc::peek8(0x40, 0x50), 34);
    EXPECT_EQ(pc::peek8(0x40, 0x51), 12);
    // Page 3 was set last, but the view reports the cursor of page 0, the one on display.
    auto v = pc::video_view();
    EXPECT_EQ(v.cursor_row, 12);
    EXPECT_EQ(v.cursor_column, 34);
}

TEST(VideoBios, SelectPageMovesTheDisplayedPageWithinWhatTheAdapterHas) {
    struct Case {
        pc::Adapter adapter;
        uint8_t page;
        uint8_t active;
    } cases[] = {
        {pc::Adapter::ega_colour, 7, 7}, {pc::Adapter::ega_colour, 8, 0}, {pc::Adapter::cga_colour, 3, 3},
        {pc::Adapter::cga_colour, 4, 0}, {pc::Adapter::monochrome, 1, 0},
    };
    for (const Case& c : cases) {
        // A fresh boot puts page 0 on display, so a refused page shows up as active 0.
        mvtest::boot_virtual(c.adapter);
        int10(uint16_t(0x0500 | c.page));
        EXPECT_EQ(pc::peek8(0x40, 0x62), c.active);
        // Pages are 0x1000 bytes apart: page 7 starts at 0x7000.
        EXPECT_EQ(pc::peek16(0x40, 0x4E), c.active * 0x1000);
        EXPECT_EQ(pc::video_view().first_cell, pc::far(pc::video_segment(), uint16_t(c.active * 0x1000)));
    }
}

TEST(VideoBios, ScrollWorksOnTheActivePageAndClampsTheWindowToTheScreen) {
    mvtest::boot_virtual();
    int10(0x0502);
    const uint16_t page = 0x2000;
    // Marks the last column (byte 158 of each row) with 'a' to 'y', so a window clamped too narrow
    // would leave the letters unmoved.
    for (int r = 0; r < 25; ++r) pc::poke16(0xB800, uint16_t(page + r * 160 + 158), uint16_t(0x0700 | ('a' + r)));
    int10(0x0603, 0x4F00, 0x0000, 0xFFFF);  // 3 lines up, window past the edges: the whole screen
    EXPECT_EQ(cell(0, 79, 0xB800, page), 0x0700 | 'd');
    EXPECT_EQ(cell(21, 79, 0xB800, page), 0x0700 | 'y');
    EXPECT_EQ(cell(22, 79, 0xB800, page), 0x4F20);
    EXPECT_EQ(cell(24, 0, 0xB800, page), 0x4F20);
    EXPECT_EQ(cell(0, 0), 0x0720) << "page 0 untouched";
    int10(0x0700 | 30, 0x1700, 0x0A05, 0x0C07);  // more lines than the window: blank it
    EXPECT_EQ(cell(10, 5, 0xB800, page), 0x1720);
    EXPECT_EQ(cell(12, 7, 0xB800, page), 0x1720);
    EXPECT_EQ(cell(12, 8, 0xB800, page), 0x0720) << "right of the window";
    EXPECT_EQ(cell(9, 5, 0xB800, page), 0x0720) << "above the window";
    pc::poke16(0xB800, uint16_t(page + 11 * 160 + 22), 0x0758);
    // The marked cell at row 11, column 11 lies between the two corners, so swapping them into
    // order would blank it.
    int10(0x0601, 0x1700, 0x0C0C, 0x0A0A);  // top below bottom, left right of right: nothing
    EXPECT_EQ(cell(11, 11, 0xB800, page), 0x0758);
}

TEST(VideoBios, TeletypeWritesMovesTheCursorAndScrollsAtTheBottom) {
    mvtest::boot_virtual();
    pc::poke16(0xB800, 0, 0x1E20);
    // Backspace only steps left, so 'o' replaces 'i' and the cursor ends in column 2.
    for (uint8_t c : {'H', 'i', '\b', 'o'}) int10(uint16_t(0x0E00 | c));
    EXPECT_EQ(cell(0, 0), 0x1E48) << "the cell keeps its attribute";
    EXPECT_EQ(cell(0, 1), 0x076F);
    EXPECT_EQ(int10(0x0300).dx, 0x0002);
    int10(0x0E0D);
    int10(0x0E0A);
    EXPECT_EQ(int10(0x0300).dx, 0x0100);
    int10(0x0200, 0, 0, 0x184F);  // row 24, column 79
    // 'Z' lands in the last cell and the cursor wraps past the bottom row. The scroll then carries
    // 'Z' to row 23 and leaves the cursor at the start of row 24.
    int10(0x0E00 | 'Z');
    EXPECT_EQ(int10(0x0300).dx, 0x1800);
    EXPECT_EQ(cell(23, 79), 0x075A) << "scrolled up by one";
    EXPECT_EQ(cell(0, 0), 0x0720);
}

TEST(VideoBios, CharactersWithAttributeAndStringsGoWhereTheySayAndMoveTheCursorOnlyWhenAsked) {
    mvtest::boot_virtual();
    // 09h: CX copies from the cursor on, wrapping to the next row; the cursor stays.
    int10(0x0200, 0, 0, 0x024E);  // row 2, column 78
    int10(0x0900 | 0x01, 0x001F, 3);
    EXPECT_EQ(cell(2, 78), 0x1F01) << "a control code is a glyph here";
    EXPECT_EQ(cell(2, 79), 0x1F01);
    EXPECT_EQ(cell(3, 0), 0x1F01);
    EXPECT_EQ(cell(3, 1), 0x0720);
    EXPECT_EQ(int10(0x0300).dx, 0x024E);

    // Modes 0 and 1 take the attribute from BL, while 2 and 3 read character and attribute pairs,
    // with CX counting characters rather than bytes. Only 1 and 3 leave the cursor after the
    // string. In the last case the carriage return goes back to column 0, so 'z' lands there and
    // the cursor ends in column 1.
    struct Case {
        uint8_t mode;                                 // AL
        std::vector<uint8_t> s;                       // at ES:BP
        uint16_t count;                               // CX
        std::vector<std::pair<int, uint16_t>> cells;  // column on row 5 -> word
        uint16_t cursor;                              // DX afterwards
    } cases[] = {
        {0, {'A', 'B'}, 2, {{10, 0x4E41}, {11, 0x4E42}}, 0x0000},
        {1, {'A', 'B'}, 2, {{10, 0x4E41}, {11, 0x4E42}}, 0x050C},
        {2, {'x', 0x70, 'y', 0x0F}, 2, {{10, 0x7078}, {11, 0x0F79}}, 0x0000},
        {3, {'x', 0x70, '\r', 0x70, 'z', 0x1E}, 3, {{0, 0x1E7A}, {10, 0x7078}}, 0x0501},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        mvtest::boot_virtual();
        pc::copy_in(pc::far(0x2000, 0x0100), c.s.data(), c.s.size());
        pc::Regs r;
        r.ax = uint16_t(0x1300 | c.mode);
        r.bx = 0x004E;
        r.cx = c.count;
        r.dx = 0x050A;  // row 5, column 10
        r.es = 0x2000;
        r.bp = 0x0100;
        pc::int86(0x10, r);
        for (const auto& [column, word] : c.cells) EXPECT_EQ(cell(5, column), word) << "column " << column;
        EXPECT_EQ(int10(0x0300).dx, c.cursor);
    }
    // A string that ends in the screen's last cell scrolls nothing; one more character does.
    mvtest::boot_virtual();
    // A marker in the top left corner, which a scroll would carry away.
    pc::poke16(0xB800, 0, 0x0741);
    std::vector<uint8_t> two = {'y', 'z'};
    pc::copy_in(pc::far(0x2000, 0), two.data(), two.size());
    pc::Regs r;
    r.ax = 0x1300;
    r.bx = 0x0007;
    r.cx = 1;
    r.dx = 0x184F;
    r.es = 0x2000;
    pc::int86(0x10, r);
    EXPECT_EQ(cell(24, 79), 0x0779);
    EXPECT_EQ(cell(0, 0), 0x0741);
    // BX and ES stay from the first call. 'y' fills the last cell again, and 'z' needs a new row,
    // which pushes 'y' up to row 23.
    r.ax = 0x1300;
    r.cx = 2;
    r.dx = 0x184F;
    pc::int86(0x10, r);
    EXPECT_EQ(cell(23, 79), 0x0779) << "scrolled up by one";
    EXPECT_EQ(cell(24, 0), 0x077A);
}

TEST(VideoBios, UnknownFunctionLeavesRegistersAsTheyWere) {
    mvtest::boot_virtual();
    pc::Regs r;
    r.ax = 0x4F12;
    r.bx = 0x1111;
    r.cx = 0x2222;
    r.dx = 0x3333;
    // Carry is set beforehand, so a handler that clears it is noticed as well.
    r.flags = 0x0001;
    pc::Regs before = r;
    pc::int86(0x10, r);
    EXPECT_EQ(r.ax, before.ax);
    EXPECT_EQ(r.bx, before.bx);
    EXPECT_EQ(r.cx, before.cx);
    EXPECT_EQ(r.dx, before.dx);
    EXPECT_EQ(r.flags, before.flags);
}

}  // namespace
