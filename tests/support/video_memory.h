// Views of video memory: cells, rows, whole screens and status fields.
#pragma once

#include <cstdint>
#include <string>

#include "platform/pc.h"
#include "screen/status_screen.h"
#include "support/bytes.h"

namespace mvtest {

constexpr uint16_t kColourSeg = 0xB800;

struct Cell {
    uint8_t ch;
    uint8_t attr;
    friend bool operator==(Cell a, Cell b) { return a.ch == b.ch && a.attr == b.attr; }
};

inline Cell cell_at(int row, int column, uint16_t seg = kColourSeg) {
    const uint8_t* p = pc::mem(pc::far(seg, uint16_t((row * 80 + column) * 2)));
    return {p[0], p[1]};
}
inline uint8_t cell_char(int row, int column) { return cell_at(row, column).ch; }
inline uint8_t cell_attr(int row, int column) { return cell_at(row, column).attr; }

// The characters of one row from `column`, `count` cells long.
inline std::string row_text(int row, int column, int count, uint16_t seg = kColourSeg) {
    std::string s;
    for (int c = 0; c < count; ++c) s += char(cell_at(row, column + c, seg).ch);
    return s;
}

inline Bytes screen_bytes(uint16_t seg = kColourSeg) {
    const uint8_t* p = pc::mem(pc::far(seg, 0));
    return Bytes(p, p + 80 * 25 * 2);
}

// The characters where the status screen writes, `width` cells from row and
// column, trailing blanks cut.
inline std::string screen_text(int row, int column, int width) {
    std::string s = row_text(row, column, width, status_target.segment);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}
// A status field's text; `extra` cells more for values that overflow it.
inline std::string field_text(const ScreenField& f, int extra = 0) {
    return screen_text(f.row, f.column, f.width + extra);
}

}  // namespace mvtest
