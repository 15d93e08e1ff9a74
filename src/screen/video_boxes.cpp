// Single and double line frames in code page 437, and the box that grows
// from its centre.
#include "platform/pc.h"
#include "screen/bios_services.h"
#include "screen/video.h"

namespace {

struct FramePieces {
    uint8_t top_left, horizontal, top_right, vertical, bottom_left, bottom_right;
};
constexpr FramePieces kSingle = {0xDA, 0xC4, 0xBF, 0xB3, 0xC0, 0xD9};
constexpr FramePieces kDouble = {0xC9, 0xCD, 0xBB, 0xBA, 0xC8, 0xBC};

// Style 1 is single; every other value gives the double frame.
const FramePieces& pieces_for(int16_t style) { return style == 1 ? kSingle : kDouble; }

void horizontal_edge(int16_t row, int16_t left, int16_t right, uint8_t first, uint8_t last, uint8_t line,
                     VideoTarget& t) {
    set_position(row, left, t);
    put_char(first, t);
    // Both corners are written whatever the width, so an edge covers at least two cells.
    for (int col = left + 1; col <= right - 1; ++col) put_char(line, t);
    put_char(last, t);
}

// With sides false only the top and bottom edges are drawn, and the cells between them stay
// untouched.
void frame(int16_t left, int16_t right, int16_t top, int16_t bottom, const FramePieces& p, bool sides, VideoTarget& t) {
    horizontal_edge(top, left, right, p.top_left, p.top_right, p.horizontal, t);
    if (sides) {
        for (int row = top + 1; row <= bottom - 1; ++row) {
            set_position(int16_t(row), left, t);
            put_char(p.vertical, t);
            set_position(int16_t(row), right, t);
            put_char(p.vertical, t);
        }
    }
    horizontal_edge(bottom, left, right, p.bottom_left, p.bottom_right, p.horizontal, t);
}

void blank_interior(uint16_t left, uint16_t right, uint16_t top, uint16_t bottom, const VideoTarget& t) {
    // A scroll count of 0 blanks the whole window; the window is one cell inside the frame, which
    // therefore survives.
    scroll_up(0, uint8_t(left + 1), uint8_t(right - 1), uint8_t(top + 1), uint8_t(bottom - 1),
              uint8_t(t.attribute & 0xFF));
}

}  // namespace

void draw_box(int16_t left, int16_t right, int16_t top, int16_t bottom, int16_t style, VideoTarget& t) {
    frame(left, right, top, bottom, pieces_for(style), true, t);
}

void draw_double_rules(int16_t left, int16_t right, int16_t top, int16_t bottom, VideoTarget& t) {
    frame(left, right, top, bottom, kDouble, false, t);
}

void explode_box(int16_t left, int16_t right, int16_t top, int16_t bottom, uint8_t* save, int16_t style,
                 VideoTarget& t) {
    const uint16_t snow = t.snow_check;
    // Saved before anything is drawn, and before snow_check is forced on, so the copy runs at the
    // caller's own setting.
    save_region(left, right, top, bottom, save, t);
    // Every frame character now waits for two retraces: that paces the animation.
    t.snow_check = 1;

    const uint16_t full_l = uint16_t(left), full_r = uint16_t(right);
    const uint16_t full_t = uint16_t(top), full_b = uint16_t(bottom);
    uint16_t l = full_l, r = full_r, tp = full_t, b = full_b;
    // Shrinks all four sides together until the shorter dimension is used up: columns 0..79, rows
    // 0..21 end after ten steps at columns 10..69, rows 10..11.
    while (uint16_t(r - 1) > l && uint16_t(b - 1) > tp) {
        ++l, --r, ++tp, --b;
    }
    draw_box(int16_t(l), int16_t(r), int16_t(tp), int16_t(b), style, t);

    for (;;) {
        --l, ++r, --tp, ++b;
        // Reaching the full size on one side ends the growth. If nothing was shrunk, l may wrap
        // from 0 to 65535, but r is then past full_r and still stops the loop.
        if (l <= full_l || r >= full_r || tp <= full_t || b >= full_b) break;
        draw_box(int16_t(l), int16_t(r), int16_t(tp), int16_t(b), style, t);
        // The previous, smaller frame lies inside this one, so blanking the interior removes it.
        blank_interior(l, r, tp, b, t);
    }
    // Uses the caller's bounds, not the counters, which may have stepped beyond them.
    draw_box(left, right, top, bottom, style, t);
    blank_interior(full_l, full_r, full_t, full_b, t);
    // Gives the caller's setting back, or later output would keep waiting for retraces.
    t.snow_check = snow;
}
