/*
 * Converts libvterm screen cells into a compact form that can be compared, then into output for
 * one of two displays. child_cell makes the ChildCell; from it append_sgr and append_glyphs build
 * escape sequences and UTF-8 for a terminal, while mirror_cell builds a CP437 code and attribute
 * byte for the PC text screen. Two colour orders meet here: indexed colours arrive in ANSI order,
 * the PC side uses its own, and pc_to_ansi_colour converts either way. The append functions add to
 * the caller's string and never clear it.
 */
#include "platform/host/child_cells.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/host/cp437.h"
#include "platform/host/screen_painter.h"

namespace pc::host {

ChildCell child_cell(const VTermScreenCell& v) {
    ChildCell c;
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL; ++i) {
        c.chars[i] = v.chars[i];
        // The end marker is copied before stopping, and the slots after it stay zero from
        // ChildCell's initialiser. operator== compares the whole array, so leftovers there would
        // make equal cells differ.
        if (v.chars[i] == 0 || v.chars[i] == kWideRightHalf) break;
    }
    c.width = int8_t(v.width);
    // Packs the pen into one integer so that same_pen compares it in one step; bold with double
    // underline gives 1 | 2 << 1 = 5.
    c.attrs = uint16_t((v.attrs.bold ? kAttrBold : 0) | (v.attrs.underline << kAttrUnderlineShift) |
                       (v.attrs.italic ? kAttrItalic : 0) | (v.attrs.blink ? kAttrBlink : 0) |
                       (v.attrs.reverse ? kAttrReverse : 0) | (v.attrs.strike ? kAttrStrike : 0) |
                       (v.attrs.font << kAttrFontShift));
    c.fg = v.fg;
    c.bg = v.bg;
    return c;
}

namespace {
void append_number(unsigned n, std::string& out) {
    char buf[12];
    int len = 0;
    // Digits come out lowest first and are then copied backwards; the do loop makes 0 print as
    // "0".
    do {
        buf[len++] = char('0' + n % 10);
        n /= 10;
    } while (n);
    while (len) out += buf[--len];
}

// Starts with a semicolon, so it must follow an earlier parameter. Foreground index 12 gives 90 +
// 12 - 8 = 94, background index 3 gives 43.
void append_colour(const VTermColor& c, bool foreground, std::string& out) {
    out += ';';
    // Tested first because the default flag is set alongside the indexed or RGB type, which would
    // otherwise be taken for an explicit colour.
    if (c.type & VTERM_COLOR_DEFAULT_MASK) {
        out += foreground ? "39" : "49";
    } else if (VTERM_COLOR_IS_INDEXED(&c)) {
        const unsigned i = c.indexed.idx;
        if (i < 8) {
            append_number((foreground ? 30 : 40) + i, out);
        } else if (i < 16) {
            append_number((foreground ? 90 : 100) + i - 8, out);
        } else {
            out += foreground ? "38;5;" : "48;5;";
            append_number(i, out);
        }
    } else {
        out += foreground ? "38;2;" : "48;2;";
        append_number(c.rgb.red, out);
        out += ';';
        append_number(c.rgb.green, out);
        out += ';';
        append_number(c.rgb.blue, out);
    }
}
}  // namespace

void append_sgr(const ChildCell& cell, std::string& out) {
    // The leading 0 resets the pen, so the result does not depend on what was drawn before; a bold
    // cell in default colours gives 0;1;39;49.
    out += "\x1b[0";
    if (cell.attrs & kAttrBold) out += ";1";
    if (cell.attrs & kAttrItalic) out += ";3";
    switch ((cell.attrs >> kAttrUnderlineShift) & 3) {
    case 1: out += ";4"; break;
    // The colon makes 2 a style of underline; with a semicolon it would be a separate parameter,
    // faint.
    case 2: out += ";4:2"; break;
    case 3: out += ";4:3"; break;
    default: break;
    }
    if (cell.attrs & kAttrBlink) out += ";5";
    if (cell.attrs & kAttrReverse) out += ";7";
    if (cell.attrs & kAttrStrike) out += ";9";
    if (const unsigned font = (cell.attrs >> kAttrFontShift) & 15) {
        out += ';';
        append_number(10 + font, out);
    }
    append_colour(cell.fg, true, out);
    append_colour(cell.bg, false, out);
    out += 'm';
}

// Encodes one code point in one to four bytes; 0x2592 becomes E2 96 92. kWideRightHalf lies above
// 0x10FFFF and would come out as '?'.
void append_utf8(uint32_t u, std::string& out) {
    if (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0) || (u >= 0xD800 && u <= 0xDFFF) || u > 0x10FFFF) {
        out += '?';  // never a control character or an invalid sequence on the user's terminal
    } else if (u < 0x80) {
        out += char(u);
    } else if (u < 0x800) {
        out += char(0xC0 | (u >> 6));
        out += char(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
        out += char(0xE0 | (u >> 12));
        out += char(0x80 | ((u >> 6) & 0x3F));
        out += char(0x80 | (u & 0x3F));
    } else {
        out += char(0xF0 | (u >> 18));
        out += char(0x80 | ((u >> 12) & 0x3F));
        out += char(0x80 | ((u >> 6) & 0x3F));
        out += char(0x80 | (u & 0x3F));
    }
}

void append_glyphs(const ChildCell& cell, std::string& out) {
    if (cell.chars[0] == 0) {
        // An erased cell still has to cover its column, hence the blank.
        out += ' ';
        return;
    }
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) append_utf8(cell.chars[i], out);
}

namespace {
// The PC's 16 colours, PC order.
constexpr uint8_t kPcRgb[16][3] = {
    {0, 0, 0},     {0, 0, 170},     {0, 170, 0},    {0, 170, 170},   {170, 0, 0},   {170, 0, 170},
    {170, 85, 0},  {170, 170, 170}, {85, 85, 85},   {85, 85, 255},   {85, 255, 85}, {85, 255, 255},
    {255, 85, 85}, {255, 85, 255},  {255, 255, 85}, {255, 255, 255},
};
}  // namespace

// Compares squared distances, in signed long so that differences may be negative. On a tie the
// lower index stays. Pure red (255, 0, 0) gives 4, at distance 7225, not 12, at 14450.
uint8_t nearest_pc_colour(uint8_t red, uint8_t green, uint8_t blue) {
    uint8_t best = 0;
    long best_distance = -1;
    for (uint8_t i = 0; i < 16; ++i) {
        const long dr = long(red) - kPcRgb[i][0], dg = long(green) - kPcRgb[i][1], db = long(blue) - kPcRgb[i][2];
        const long d = dr * dr + dg * dg + db * db;
        if (best_distance < 0 || d < best_distance) {
            best = i;
            best_distance = d;
        }
    }
    return best;
}

void palette_rgb(uint8_t index, uint8_t& red, uint8_t& green, uint8_t& blue) {
    if (index < 16) {
        const uint8_t pc = pc_to_ansi_colour(index);  // the mapping is its own inverse
        red = kPcRgb[pc][0];
        green = kPcRgb[pc][1];
        blue = kPcRgb[pc][2];
    } else if (index < 232) {
        constexpr uint8_t kLevel[6] = {0, 95, 135, 175, 215, 255};
        // The 6x6x6 cube has red as its highest digit: index 208 gives 192, digits 5, 2, 0, and so
        // (255, 135, 0).
        const int i = index - 16;
        red = kLevel[i / 36];
        green = kLevel[(i / 6) % 6];
        blue = kLevel[i % 6];
    } else {
        // The grey ramp runs from 8 at index 232 to 238 at index 255.
        red = green = blue = uint8_t(8 + 10 * (index - 232));
    }
}

uint8_t pc_colour(const VTermColor& c, bool foreground) {
    if (c.type & VTERM_COLOR_DEFAULT_MASK) return foreground ? 7 : 0;
    if (VTERM_COLOR_IS_INDEXED(&c)) {
        // The first 16 entries are reordered, not matched by distance, so each keeps its own PC
        // colour.
        if (c.indexed.idx < 16) return pc_to_ansi_colour(c.indexed.idx);
        uint8_t r, g, b;
        palette_rgb(c.indexed.idx, r, g, b);
        return nearest_pc_colour(r, g, b);
    }
    return nearest_pc_colour(c.rgb.red, c.rgb.green, c.rgb.blue);
}

namespace {
// cp437_from_unicode by a sorted table: the mirror looks up every cell of 80x25 many times a second.
int cp437_code(char32_t u) {
    if (u >= 0x20 && u < 0x7F) return int(u);
    struct Entry {
        char32_t u;
        uint8_t code;
    };
    static const std::vector<Entry> table = [] {
        std::vector<Entry> t;
        for (int c = 1; c < 256; ++c)
            if (c != 0x20 && (kCp437[c] < 0x20 || kCp437[c] >= 0x7F)) t.push_back({kCp437[c], uint8_t(c)});
        // A stable sort keeps the lowest code first among equal characters, and lower_bound then
        // finds that one.
        std::stable_sort(t.begin(), t.end(), [](const Entry& a, const Entry& b) { return a.u < b.u; });
        return t;
    }();
    auto it = std::lower_bound(table.begin(), table.end(), u, [](const Entry& e, char32_t v) { return e.u < v; });
    return it != table.end() && it->u == u ? it->code : -1;
}
}  // namespace

// Only the first character counts; combining marks after it are dropped, and one without a CP437
// code shows as '?'.
MirrorCell mirror_cell(const ChildCell& cell) {
    MirrorCell m;
    const uint32_t u = cell.chars[0];
    if (u == 0 || u == kWideRightHalf) {
        m.ch = ' ';
    } else {
        const int code = cp437_code(char32_t(u));
        m.ch = code < 0 ? uint8_t('?') : uint8_t(code);
    }
    uint8_t fg = pc_colour(cell.fg, true), bg = pc_colour(cell.bg, false);
    // Bold brightens the text colour before the swap. Bold reverse in default colours goes from 15
    // on 0 to 0 on 15, and the attribute becomes 0x70.
    if (cell.attrs & kAttrBold) fg |= 8;
    if (cell.attrs & kAttrReverse) {
        const uint8_t t = fg;
        fg = bg;
        bg = t;
    }
    // Bit 7 means blink, which leaves the background three bits; a bright background therefore
    // shows as its dark counterpart.
    m.attr = uint8_t(fg | ((bg & 7) << 4) | ((cell.attrs & kAttrBlink) ? 0x80 : 0));
    return m;
}

}  // namespace pc::host
