/*
 * Checks the way from a PC text screen to terminal output: code page 437 codes become UTF-8,
 * attribute bytes become ANSI colour sequences, and a grid of cells becomes a frame of bytes. The
 * Painter tests share a fixture that holds one screen and one painter. The painter remembers what
 * it last drew, so the order of paint() calls within a test matters: the first gives a whole
 * frame, later ones just the differences. Most expectations are therefore exact strings, and an
 * empty string means that nothing needed drawing.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/host/cp437.h"
#include "platform/host/renderer.h"
#include "platform/host/screen_painter.h"

namespace {

size_t count(const std::string& s, const std::string& what) {
    size_t n = 0;
    // Searching on from p + 1 means overlapping matches count too. For the single characters
    // counted here that makes no difference.
    for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
    return n;
}

TEST(Cp437, EveryCodeIsAVisibleGlyphInValidUtf8) {
    std::set<std::string> glyphs;
    for (int c = 0; c < 256; ++c) {
        char buf[4];
        size_t n = pc::host::cp437_to_utf8(uint8_t(c), buf);
        ASSERT_GE(n, 1u);
        std::string g(buf, n);
        char32_t u = 0;
        ASSERT_EQ(pc::host::utf8_decode(reinterpret_cast<const uint8_t*>(g.data()), n, u), int(n)) << c;
        EXPECT_FALSE(u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0)) << "control character for code " << c;
        // Code 0 stays out of the set because it is shown as a blank, like the space. For the same
        // reason the way back from Unicode is not checked for these two.
        if (c != 0) glyphs.insert(g);
        if (c != 0 && c != 0x20) {
            EXPECT_EQ(pc::host::cp437_from_unicode(u), c);
        }
    }
    EXPECT_EQ(glyphs.size(), 255u) << "codes 1..255 all look different";
    EXPECT_EQ(pc::host::kCp437[0xC9], U'╔');
    EXPECT_EQ(pc::host::kCp437[0xCD], U'═');
    EXPECT_EQ(pc::host::kCp437[0xB3], U'│');
    EXPECT_EQ(pc::host::kCp437[0xDA], U'┌');
    EXPECT_EQ(pc::host::kCp437[0xB0], U'░');
    EXPECT_EQ(pc::host::kCp437[0x1B], U'←');
    EXPECT_EQ(pc::host::cp437_from_unicode(U'€'), -1);
}

TEST(Cp437, ConsoleTextKeepsLineControlsAndShowsEveryOtherByteAsAGlyph) {
    const uint8_t bytes[] = {'O', 'K', '\r', '\n', 0x1B, '[', '2', 'J', 0x07, 0xC9, 0x00};
    // The escape byte comes out as a left arrow, so the "[2J" after it is plain text and cannot
    // clear the user's terminal. The bell and line ends pass through, and the zero byte becomes a
    // space.
    EXPECT_EQ(pc::host::console_text(bytes, sizeof bytes), "OK\r\n\xe2\x86\x90[2J\a\xe2\x95\x94 ");
}

TEST(Colours, PcOrderMapsToAnsiOrder) {
    // PC: 1 blue, 2 green, 3 cyan, 4 red, 5 magenta, 6 brown; ANSI: 1 red, 2 green, 3 yellow, 4 blue ...
    const uint8_t expected[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
    for (uint8_t c = 0; c < 16; ++c) EXPECT_EQ(pc::host::pc_to_ansi_colour(c), expected[c]);
}

class Painter : public ::testing::Test {
  protected:
    // Row by row: the cell at row r and column c is at r * 80 + c.
    std::vector<pc::host::ScreenCell> cells = std::vector<pc::host::ScreenCell>(25 * 80);
    pc::host::ScreenPainter painter{pc::host::ansi_caps(true)};
    // Returns just what this call wrote. `rows` and `columns` are the size of the terminal, while
    // the screen itself stays 25 by 80.
    std::string paint(pc::host::ScreenCursor cursor = {}, int rows = 25, int columns = 80) {
        std::string out;
        painter.paint(cells.data(), 25, 80, false, cursor, rows, columns, out);
        return out;
    }
};

TEST_F(Painter, FirstFrameDrawsEverythingThenOnlyChangedCells) {
    std::string first = paint();
    EXPECT_NE(first.find("\x1b[2J"), std::string::npos);
    EXPECT_EQ(count(first, " "), 25u * 80u);
    EXPECT_EQ(paint(), "") << "nothing changed: nothing written";

    cells[3 * 80 + 10] = {0xC9, 0x1E};  // yellow on blue double corner
    cells[3 * 80 + 11] = {0xCD, 0x1E};
    std::string frame = paint();
    // Terminal positions count from 1, so row 3, column 10 becomes 4;11. In 0x1E the low digit 14
    // is bright yellow (93) and the high digit 1 is blue (44). The second cell is next to the
    // first and has the same colours, so it adds its glyph alone.
    EXPECT_EQ(frame, "\x1b[4;11H\x1b[0m\x1b[93m\x1b[44m╔═");
    EXPECT_EQ(paint(), "");
}

TEST_F(Painter, AttributesBecomeTheTerminalsColours) {
    EXPECT_EQ(painter.attribute(0x30, false), "\x1b[0m\x1b[30m\x1b[46m");         // black on cyan
    EXPECT_EQ(painter.attribute(0x3C, false), "\x1b[0m\x1b[91m\x1b[46m");         // light red on cyan
    EXPECT_EQ(painter.attribute(0x71, false), "\x1b[0m\x1b[34m\x1b[47m");         // blue on light grey
    // In 0x96 bit 7 is blink, the next three bits (1) are the blue background and the low digit 6
    // is brown, which ANSI calls yellow (33).
    EXPECT_EQ(painter.attribute(0x96, false), "\x1b[0m\x1b[33m\x1b[44m\x1b[5m");  // brown on blue, blinking
    pc::host::ScreenPainter eight{pc::host::ansi_caps(false)};
    EXPECT_EQ(eight.attribute(0x1E, false), "\x1b[0m\x1b[1m\x1b[33m\x1b[44m") << "bright by bold";
    // Monochrome: underline, bright, reverse, invisible.
    EXPECT_EQ(painter.attribute(0x01, true), "\x1b[0m\x1b[37m\x1b[40m\x1b[4m");
    EXPECT_EQ(painter.attribute(0x0F, true), "\x1b[0m\x1b[97m\x1b[40m");
    EXPECT_EQ(painter.attribute(0x70, true), "\x1b[0m\x1b[30m\x1b[47m");
    EXPECT_EQ(painter.attribute(0x00, true), "\x1b[0m\x1b[30m\x1b[40m");
}

TEST_F(Painter, CursorIsShownWhereTheBiosPutItAndHiddenOtherwise) {
    // Uses up the full first frame, so the strings below contain nothing but the cursor's changes.
    paint();
    EXPECT_EQ(paint({true, 13, 11}), "\x1b[14;12H\x1b[?25h");
    EXPECT_EQ(paint({true, 13, 11}), "");
    EXPECT_EQ(paint({false, 13, 11}), "\x1b[?25l");
}

TEST_F(Painter, TooSmallATerminalGetsANoticeAndAFullRepaintWhenItGrows) {
    // Without this character the last row would be blank, and 24 terminal rows would be enough.
    cells[24 * 80].ch = 'x';  // the last row is in use
    std::string small = paint({}, 24, 80);
    EXPECT_NE(small.find("Terminal too small:"), std::string::npos);
    EXPECT_NE(small.find("80x25 needed"), std::string::npos);
    EXPECT_EQ(paint({}, 24, 80), "") << "the notice once per size";
    EXPECT_NE(paint({}, 20, 40).find("40x20"), std::string::npos);
    std::string full = paint({}, 30, 100);
    EXPECT_NE(full.find("\x1b[2J"), std::string::npos);
    // One less than 2000, because the cell with the x is no longer a space.
    EXPECT_EQ(count(full, " "), 25u * 80u - 1);
    painter.invalidate();
    EXPECT_EQ(count(paint({}, 30, 100), " "), 25u * 80u - 1) << "after a resume everything is drawn again";
}

TEST_F(Painter, ATerminalOfFewerRowsShowsTheScreenWhileTheRowsBelowAreBlank) {
    for (int c = 0; c < 80; ++c) cells[21 * 80 + c] = {0xCD, 0x30};  // the box's bottom edge
    std::string shown = paint({}, 24, 80);
    EXPECT_EQ(shown.find("too small"), std::string::npos) << shown;
    EXPECT_EQ(count(shown, "\xe2\x95\x90"), 80u);
    EXPECT_EQ(shown.find("\x1b[25;"), std::string::npos) << "nothing drawn on a 25th row";
    // The cursor on the 25th row needs it.
    EXPECT_NE(paint({true, 24, 0}, 24, 80).find("Terminal too small:"), std::string::npos);
    // And so does a coloured blank there.
    cells[24 * 80 + 5].attr = 0x17;
    // 23 rows and not 24: the notice for 24 by 80 has just been given and is not repeated for the
    // same size.
    EXPECT_NE(paint({}, 23, 80).find("Terminal too small:"), std::string::npos);
    cells[24 * 80 + 5].attr = 0x07;
    EXPECT_EQ(paint({}, 24, 80).find("too small"), std::string::npos);
}

}  // namespace
