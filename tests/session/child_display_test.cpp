// The child's screen mirrored into video memory through int 10h, on the
// virtual clock, with the resident copy's video-call counter on int 10h.
#include <cstdio>
#include <string>

#include "platform/devices/video_adapter.h"
#include "resident/resident_fixture.h"
#include "session/child_display.h"

namespace mvtest {
namespace {

uint16_t video_cell(int row, int column) { return pc::peek16(0xB800, uint16_t((row * 80 + column) * 2)); }

std::string video_text(int row, int column, int width) {
    std::string s;
    for (int c = column; c < column + width; ++c) s += char(video_cell(row, c) & 0xFF);
    return s;
}

class ChildDisplayTest : public ResidentTest {};

TEST_F(ChildDisplayTest, TheTopLeftOfTheChildsScreenLandsInVideoMemoryWithItsColoursAndCursor) {
    session::ChildDisplay display;
    resident_session([&] {
        display.start(true, 30, 100);
        const std::string out =
            "plain\r\n\x1b[31mred\x1b[0m \x1b[1;44mbright on blue\x1b[0m\r\n"
            "\xe2\x80\xa2 \xe2\x97\x98 gr\xc3\xbc\xc3\x9f \xe2\x86\x92\r\n"  // bullet and inverse bullet are 07h and 08h
            "\x1b[30;95Hfar\x1b[4;7H";
        display.output(out.data(), out.size());
        EXPECT_TRUE(display.mirror_due());
        display.mirror();
        EXPECT_FALSE(display.mirror_due());
        EXPECT_EQ(in_video_bios, 0);
        display.end();
        return 0;
    });
    EXPECT_EQ(video_text(0, 0, 6), "plain ");
    EXPECT_EQ(video_cell(0, 0), 0x0770);
    EXPECT_EQ(video_cell(1, 0), 0x0472) << "ANSI red is PC red (4)";
    EXPECT_EQ(video_cell(1, 4), 0x1F62) << "bold brightens, blue background";
    EXPECT_EQ(video_cell(2, 0), 0x0707) << "a control code's glyph is written as a glyph";
    EXPECT_EQ(video_cell(2, 2), 0x0708);
    EXPECT_EQ(video_text(2, 4, 4), "gr\x81\xe1");
    EXPECT_EQ(video_cell(2, 9), 0x071A) << "an arrow CP437 has";
    EXPECT_EQ(video_text(3, 0, 80), std::string(80, ' ')) << "rows the child left blank";
    // The cursor as the child left it.
    pc::Regs r;
    r.ax = 0x0300;
    pc::int86(0x10, r);
    EXPECT_EQ(r.dx, 0x0306);
}

}  // namespace
}  // namespace mvtest
