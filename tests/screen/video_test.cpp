/*
 * Checks the routines that write text, frames and saved rectangles straight into video memory,
 * together with the choice of segment, status port and mode for an adapter. A VideoTarget carries
 * the write offset, the memory segment, the CRT status port, the attribute and the snow flag from
 * call to call. Character output moves its offset on, while saving and restoring a rectangle
 * leaves it alone. Several tests run with the snow flag both off and on, since the resulting cells
 * must be the same. Port and interrupt hooks make visible what the cells alone cannot show:
 * retrace waits and the windows blanked on the way.
 */
#include "screen/video.h"

#include <array>

#include "screen/bios_services.h"
#include "screen_fixture.h"

namespace mvtest {
namespace {

// Starts at offset 0 in colour text memory with the snow flag off, so a test changes only what it
// is about.
VideoTarget plain_target(uint16_t attribute = 0x1E) { return VideoTarget{0, kColourSeg, 0x3DA, attribute, 0}; }

using VideoLayer = MachineTest;

TEST_F(VideoLayer, PutStringWritesCellsAndRunsOnPastColumn79) {
    VideoTarget t = plain_target();
    set_position(3, 70, t);
    // Offsets count bytes, two to a cell: (3 * 80 + 70) * 2 = 620.
    EXPECT_EQ(t.offset, (3 * 80 + 70) * 2);
    put_string("", t);
    EXPECT_EQ(t.offset, (3 * 80 + 70) * 2);

    put_string("ABCDEFGHIJKLMNO", t);
    EXPECT_EQ(row_text(3, 70, 10), "ABCDEFGHIJ");
    EXPECT_EQ(row_text(4, 0, 5), "KLMNO");
    EXPECT_EQ(cell_at(4, 4), (Cell{'O', 0x1E}));
    // Fifteen characters from offset 620 end at 650. The string runs into row 4 without any line
    // handling, because only the offset is advanced.
    EXPECT_EQ(t.offset, (4 * 80 + 5) * 2);

    set_colors(15, 3, t);
    // The background goes into the high four bits and the foreground into the low four: 3 * 16 +
    // 15 = 0x3F.
    EXPECT_EQ(t.attribute, 0x3F);
    put_char(0xDB, t);
    EXPECT_EQ(cell_at(4, 5), (Cell{0xDB, 0x3F}));
    // Only the low byte of the attribute reaches video memory.
    EXPECT_EQ(set_attribute(0x1234, t), 0x1234);
    // The target holds the full 0x1234, but the cell gets 0x34.
    put_char('x', t);
    EXPECT_EQ(cell_at(4, 6), (Cell{'x', 0x34}));
}

TEST_F(VideoLayer, SnowSafePathWritesTheSameCells) {
    VideoTarget t = plain_target(0x4F);
    set_snow_check(5, t);
    // A nonzero argument is stored as 1, whatever its value.
    EXPECT_EQ(t.snow_check, 1);
    set_position(24, 78, t);
    put_string("yz", t);
    EXPECT_EQ(cell_at(24, 78), (Cell{'y', 0x4F}));
    EXPECT_EQ(cell_at(24, 79), (Cell{'z', 0x4F}));
    set_position(24, 78, t);
    uint8_t attr = 0;
    EXPECT_EQ(get_cell(attr, t), 'y');
    EXPECT_EQ(attr, 0x4F);
    // Reading a cell moves the offset on by one cell just as writing does, from column 78 to 79.
    EXPECT_EQ(t.offset, (24 * 80 + 79) * 2);
    set_snow_check(0, t);
    EXPECT_EQ(t.snow_check, 0);
}

// A CRT status register that counts the retrace starts seen with interrupts off.
struct RetraceProbe {
    int reads = 0;
    int starts_with_interrupts_off = 0;
    bool in_retrace = true;  // a retrace is already under way at the first read
    // Holds the state at the last read, so that the start of a retrace can be told from its
    // continuation.
    bool previous = false;
};
// Lives outside the test because the port callback is a free function and makes no use of its
// context argument.
RetraceProbe probe;

uint8_t probe_read(uint16_t, void*) {
    ++probe.reads;
    const bool now = probe.in_retrace;
    // A start is a read inside the retrace that follows a read outside it. It counts only with
    // interrupts off, because an interrupt between seeing the start and touching memory could use
    // up the short retrace.
    if (now && !probe.previous && !pc::interrupts_enabled()) ++probe.starts_with_interrupts_off;
    probe.previous = now;
    // The state flips with each read, so a loop waiting for either state ends after a read or two
    // and the test needs no real timing.
    probe.in_retrace = !probe.in_retrace;
    return now ? 0x09 : 0x00;
}

TEST_F(VideoLayer, GetCellOnMonochromeWaitsForTheRetraceOfEachByte) {
    probe = RetraceProbe{};
    pc::map_ports(0x3BA, 1, probe_read, nullptr, nullptr);
    // The word is stored low byte first: the character 0x41, which is 'A', at offset 10 and the
    // attribute 0x70 at offset 11.
    pc::poke16(0xB000, 10, 0x7041);
    // The snow flag is 0 here, so the waits counted below take place without it.
    VideoTarget t{10, 0xB000, 0x3BA, 7, 0};
    uint8_t attr = 0;
    EXPECT_EQ(get_cell(attr, t), 'A');
    EXPECT_EQ(attr, 0x70);
    // One start belongs to the character and one to the attribute. A single wait for both bytes
    // would give 1.
    EXPECT_EQ(probe.starts_with_interrupts_off, 2);
    EXPECT_TRUE(pc::interrupts_enabled());
}

struct AdapterCase {
    uint8_t ega_info;
    uint8_t equipment;
    uint16_t segment, status_port, snow_check;
};

TEST_F(VideoLayer, InitVideoPlacesTheTargetByAdapter) {
    // The first number is the EGA information byte and the second the equipment byte. Bit 3 is all
    // that separates 0x60 from 0x68, and it marks the EGA as inactive, so the equipment byte
    // decides again.
    const AdapterCase cases[] = {
        {0x00, 0x30, 0xB000, 0x3BA, 0},  // monochrome
        {0x00, 0x20, 0xB800, 0x3DA, 1},  // CGA: needs snow avoidance
        {0x60, 0x30, 0xB800, 0x3DA, 0},  // active EGA, whatever its monitor
        {0x68, 0x20, 0xB800, 0x3DA, 1},  // EGA present but not active
    };
    for (const AdapterCase& c : cases) {
        pc::poke8(pc::kBiosSeg, pc::kBdaEgaInfo, c.ega_info);
        pc::poke8(pc::kBiosSeg, pc::kBdaEquipment, c.equipment);
        // Starts from values that match no expected result, so a field that init_video forgets to
        // set is found.
        VideoTarget t{123, 1, 2, 3, 4};
        init_video(t);
        EXPECT_EQ(t.segment, c.segment) << int(c.ega_info) << "/" << int(c.equipment);
        EXPECT_EQ(t.status_port, c.status_port);
        EXPECT_EQ(t.snow_check, c.snow_check);
        EXPECT_EQ(t.offset, 0);
        EXPECT_EQ(t.attribute, 7);
    }
}

TEST_F(VideoLayer, InitVideoLeavesTextModesAndSwitchesGraphicsToMode2) {
    struct ModeCase {
        pc::Adapter adapter;
        uint8_t before, after;
    };
    // Modes 4 and 6 are graphics and must become 2. The text modes 2, 3 and 7 stay, so an
    // 80-column screen the user has chosen is not reset.
    const ModeCase cases[] = {
        {pc::Adapter::ega_colour, 2, 2}, {pc::Adapter::ega_colour, 3, 3}, {pc::Adapter::ega_colour, 4, 2},
        {pc::Adapter::ega_colour, 6, 2}, {pc::Adapter::cga_colour, 6, 2}, {pc::Adapter::monochrome, 7, 7},
    };
    for (const ModeCase& c : cases) {
        // The adapter is a property of the machine, so a new one has to be started for each case.
        pc::boot(virtual_machine(c.adapter));
        set_video_mode(c.before);
        uint8_t columns = 0;
        ASSERT_EQ(get_video_mode(columns), c.before);
        VideoTarget t{};
        init_video(t);
        EXPECT_EQ(get_video_mode(columns), c.after) << int(c.before);
        EXPECT_EQ(columns, 80);
    }
}

TEST_F(VideoLayer, RegionSavedAndRestoredExactlyOnBothPaths) {
    for (uint16_t snow : {0, 1}) {
        fill_pattern();
        const std::vector<uint8_t> before = screen_bytes();
        VideoTarget t = plain_target();
        t.snow_check = snow;
        t.offset = 1234;
        constexpr int left = 3, right = 10, top = 2, bottom = 5;
        // Both edges are part of the rectangle: 8 columns by 4 rows make 32 cells or 64 bytes. The
        // four extra bytes of the buffer are there to reveal a copy that runs too far.
        constexpr int cells = (right - left + 1) * (bottom - top + 1);
        std::vector<uint8_t> buffer(cells * 2 + 4, 0xEE);
        save_region(left, right, top, bottom, buffer.data(), t);
        // The offset must survive, or the next put_char would land somewhere in the rectangle.
        EXPECT_EQ(t.offset, 1234);
        for (int r = top, i = 0; r <= bottom; ++r)
            for (int c = left; c <= right; ++c, i += 2) {
                EXPECT_EQ(buffer[i], cell_at(r, c).ch);
                EXPECT_EQ(buffer[i + 1], cell_at(r, c).attr);
            }
        EXPECT_EQ(buffer[cells * 2], 0xEE) << "copied past the rectangle";

        // Blanking the whole screen first makes sure that the cells found inside the rectangle
        // come from the buffer and that nothing outside it is written.
        scroll_up(0, 0, 79, 0, 24, 0x07);
        restore_region(left, right, top, bottom, buffer.data(), t);
        EXPECT_EQ(t.offset, 1234);
        for (int r = 0; r < 25; ++r)
            for (int c = 0; c < 80; ++c) {
                const bool inside = r >= top && r <= bottom && c >= left && c <= right;
                const size_t at = size_t(r * 80 + c) * 2;
                const Cell want = inside ? Cell{before[at], before[at + 1]} : Cell{' ', 0x07};
                ASSERT_EQ(cell_at(r, c), want) << "snow " << snow << " row " << r << " col " << c;
            }
    }
}

TEST_F(VideoLayer, SingleRowRegionAndEmptyRectangles) {
    fill_pattern();
    VideoTarget t = plain_target();
    std::array<uint8_t, 8> buffer{};
    buffer.fill(0xEE);
    // Two cells fill four bytes, so byte 4 must keep its filler. They are the last two cells of
    // the screen.
    save_region(78, 79, 24, 24, buffer.data(), t);
    EXPECT_EQ(buffer[0], cell_at(24, 78).ch);
    EXPECT_EQ(buffer[3], cell_at(24, 79).attr);
    EXPECT_EQ(buffer[4], 0xEE);
    // Inverted rectangles hold no cell: nothing is copied either way.
    buffer.fill(0xEE);
    // Here right is one less than left, and in the next call bottom is one less than top, the
    // cases where a count of right - left + 1 comes to 0.
    save_region(10, 9, 0, 0, buffer.data(), t);
    save_region(0, 1, 5, 4, buffer.data(), t);
    for (uint8_t b : buffer) EXPECT_EQ(b, 0xEE);
}

struct BoxCase {
    int16_t left, right, top, bottom, style;
};

// What a frame should look like, cell by cell (0 = untouched).
uint8_t expected_piece(const BoxCase& b, int r, int c, bool sides) {
    const bool single = b.style == 1;
    if (r == b.top || r == b.bottom) {
        // Corners are tested before edges, since a corner lies on both. The values are the
        // line-drawing characters of code page 437, single or double.
        if (c == b.left) return r == b.top ? (single ? 0xDA : 0xC9) : (single ? 0xC0 : 0xC8);
        if (c == b.right) return r == b.top ? (single ? 0xBF : 0xBB) : (single ? 0xD9 : 0xBC);
        if (c > b.left && c < b.right) return single ? 0xC4 : 0xCD;
        return 0;
    }
    if (sides && r > b.top && r < b.bottom && (c == b.left || c == b.right)) return single ? 0xB3 : 0xBA;
    return 0;
}

TEST_F(VideoLayer, DrawBoxPiecesIncludingDegenerateFrames) {
    const BoxCase cases[] = {
        {2, 12, 1, 6, 1},   // ordinary single frame
        {5, 6, 2, 6, 1},    // no horizontal pieces
        {2, 9, 3, 4, 2},    // no sides, double
        {0, 79, 0, 24, 7},  // any style but 1 is double
    };
    for (const BoxCase& b : cases) {
        scroll_up(0, 0, 79, 0, 24, 0x07);
        VideoTarget t = plain_target(0x5A);
        draw_box(b.left, b.right, b.top, b.bottom, b.style, t);
        // The bottom right corner is the last piece written, so the offset ends one cell after it.
        // For the first frame that is (6 * 80 + 12 + 1) * 2 = 986.
        EXPECT_EQ(t.offset, (b.bottom * 80 + b.right + 1) * 2);
        for (int r = 0; r < 25; ++r)
            for (int c = 0; c < 80; ++c) {
                const uint8_t piece = expected_piece(b, r, c, true);
                const Cell want = piece ? Cell{piece, 0x5A} : Cell{' ', 0x07};
                ASSERT_EQ(cell_at(r, c), want)
                    << b.left << "," << b.right << "," << b.top << "," << b.bottom << " at " << r << "," << c;
            }
    }
}

TEST_F(VideoLayer, DoubleRulesHaveNoSides) {
    scroll_up(0, 0, 79, 0, 24, 0x07);
    VideoTarget t = plain_target(0x30);
    const BoxCase b{4, 20, 2, 9, 2};
    draw_double_rules(b.left, b.right, b.top, b.bottom, t);
    for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 80; ++c) {
            // With sides switched off, the rows between top and bottom are expected to be
            // untouched from the first column to the last.
            const uint8_t piece = expected_piece(b, r, c, false);
            ASSERT_EQ(cell_at(r, c), (piece ? Cell{piece, 0x30} : Cell{' ', 0x07})) << r << "," << c;
        }
}

// Records the windows that int 10h function 06h blanks, then lets the BIOS do it.
std::vector<std::array<uint8_t, 4>> blanked;
pc::FarPtr bios_video;
void record_scroll(pc::Regs& r) {
    // The window is stored as left, right, top, bottom, the order in which the box routines take
    // their edges, and not in register order.
    if (r.ah() == 0x06) blanked.push_back({r.cl(), r.dl(), r.ch(), r.dh()});
    // Passing the call on keeps the BIOS working; without it the windows would be noted but not
    // blanked.
    pc::call_handler(bios_video, r);
}

TEST_F(VideoLayer, ExplodeBoxOfTheStatusBox) {
    for (pc::Adapter adapter : {pc::Adapter::ega_colour, pc::Adapter::cga_colour}) {
        pc::boot(virtual_machine(adapter));
        blanked.clear();
        // The old vector must be read before it is replaced, or record_scroll would end up calling
        // itself.
        bios_video = pc::get_vector(0x10);
        pc::set_vector(0x10, pc::register_handler(record_scroll));

        fill_pattern();
        const std::vector<uint8_t> before = screen_bytes();
        VideoTarget t{};
        init_video(t);
        // The flag is noted before the animation so that the check after it shows explode_box
        // hands it back unchanged on both adapters.
        const uint16_t snow = t.snow_check;
        EXPECT_EQ(snow, adapter == pc::Adapter::cga_colour ? 1 : 0);
        set_colors(0, 3, t);
        // The box covers 22 rows of 80 cells, 3520 bytes. The two extra bytes guard the end.
        std::vector<uint8_t> save(3520 + 2, 0xEE);
        explode_box(0, 79, 0, 21, save.data(), 2, t);

        EXPECT_EQ(t.snow_check, snow);
        // The saved bytes must be the original pattern and not one of the intermediate frames, so
        // saving has to come before the first step.
        EXPECT_TRUE(std::equal(save.begin(), save.begin() + 3520, before.begin()));
        EXPECT_EQ(save[3520], 0xEE);
        for (int r = 0; r < 25; ++r)
            for (int c = 0; c < 80; ++c) {
                Cell want{' ', 0x30};
                if (r > 21) {
                    const size_t at = size_t(r * 80 + c) * 2;
                    want = Cell{before[at], before[at + 1]};
                } else if (uint8_t p = expected_piece({0, 79, 0, 21, 2}, r, c, true)) {
                    want = Cell{p, 0x30};
                }
                ASSERT_EQ(cell_at(r, c), want) << r << "," << c;
            }
        // Nine growing steps from the innermost frame (10, 69, 10, 11), then the full box.
        ASSERT_EQ(blanked.size(), 10u);
        for (int i = 0; i < 9; ++i) {
            // The frame grows by one cell on all four sides per step, and the window is its
            // inside. For i = 0 the frame 9, 70, 9, 12 gives 10, 69, 10, 11; for i = 8 the frame
            // 1, 78, 1, 20 gives 2, 77, 2, 19.
            const uint8_t l = uint8_t(9 - i), rr = uint8_t(70 + i), tp = uint8_t(9 - i), b = uint8_t(12 + i);
            EXPECT_EQ(blanked[i],
                      (std::array<uint8_t, 4>{uint8_t(l + 1), uint8_t(rr - 1), uint8_t(tp + 1), uint8_t(b - 1)}));
        }
        EXPECT_EQ(blanked[9], (std::array<uint8_t, 4>{1, 78, 1, 20}));
    }
}

}  // namespace
}  // namespace mvtest
