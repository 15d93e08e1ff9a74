// One cell of the child's screen as the painter compares and draws it, and
// the mapping of cells to the PC's text screen.
#pragma once

#include <vterm.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/host/child_screen.h"

namespace pc::host {

struct ChildCell {
    uint32_t chars[VTERM_MAX_CHARS_PER_CELL] = {};  // zero after the last; 0 first: erased
    int8_t width = -1;                              // -1: unknown (never equal to a real cell)
    uint16_t attrs = 0;                             // kAttr* bits
    VTermColor fg{}, bg{};
    bool protect = false;  // kept by a selective erase; not drawn, not compared
};

enum : uint16_t {
    kAttrBold = 1u << 0,
    kAttrUnderlineShift = 1,  // two bits: single, double, curly
    kAttrItalic = 1u << 3,
    kAttrBlink = 1u << 4,
    kAttrReverse = 1u << 5,
    kAttrStrike = 1u << 6,
    kAttrFontShift = 7,  // four bits: alternative font 0..9
};

constexpr uint32_t kWideRightHalf = 0xFFFFFFFFu;  // what the emulator keeps right of a wide character

ChildCell child_cell(const VTermScreenCell& cell);
// Inline: a render compares every cell of every row that changed.
inline bool same_colour(const VTermColor& a, const VTermColor& b) {
    if (a.type != b.type) return false;
    if (VTERM_COLOR_IS_INDEXED(&a)) return a.indexed.idx == b.indexed.idx;
    return a.rgb.red == b.rgb.red && a.rgb.green == b.rgb.green && a.rgb.blue == b.rgb.blue;
}
inline bool same_pen(const ChildCell& a, const ChildCell& b) {
    return a.attrs == b.attrs && same_colour(a.fg, b.fg) && same_colour(a.bg, b.bg);
}
inline bool operator==(const ChildCell& a, const ChildCell& b) {
    return a.chars[0] == b.chars[0] && a.width == b.width && same_pen(a, b) &&
           std::memcmp(a.chars, b.chars, sizeof a.chars) == 0;
}
inline bool is_right_half(const ChildCell& c) { return c.chars[0] == kWideRightHalf; }
// Erased with nothing but colours: what erase-in-line gives in those colours.
inline bool is_plain_blank(const ChildCell& c) { return c.chars[0] == 0 && c.attrs == 0 && c.width == 1; }

// The SGR sequence that sets a terminal's pen to the cell's attributes and colours.
void append_sgr(const ChildCell& cell, std::string& out);
// The cell's characters as UTF-8 (a blank when erased).
void append_glyphs(const ChildCell& cell, std::string& out);
void append_utf8(uint32_t u, std::string& out);

// The nearest of the PC's 16 colours (PC order) to an RGB colour.
uint8_t nearest_pc_colour(uint8_t red, uint8_t green, uint8_t blue);
// The RGB of entry 16..255 of the usual 256-colour palette.
void palette_rgb(uint8_t index, uint8_t& red, uint8_t& green, uint8_t& blue);
// A colour as the PC shows it, PC order; defaults are light grey on black.
uint8_t pc_colour(const VTermColor& colour, bool foreground);
// The CP437 code and PC attribute of a cell.
MirrorCell mirror_cell(const ChildCell& cell);

}  // namespace pc::host
