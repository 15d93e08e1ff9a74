/*
 * Stores a terminal's cells in a primary and an alternate buffer and carries out the edits a VT
 * emulator asks for. Edits reach cells through at(), which maps a screen row to a physical row in
 * the active buffer's order table, so a full-width scroll just rotates that table and blanks the
 * rows that come in. New and erased cells take their look from pen_, so set_pen_attr must run
 * before the put or erase it should affect. The right half of a wide character holds a marker,
 * from which cell and copy_row work out the width they report.
 */
#include "platform/host/child_grid.h"

#include <algorithm>
#include <cstdlib>
#include <numeric>

namespace pc::host {

ChildGrid::ChildGrid(int rows, int cols) : rows_(rows), cols_(cols) {
    pen_.width = 1;
    for (Buffer* b : {&primary_, &alt_}) {
        b->cells.assign(size_t(rows) * size_t(cols), blank());
        b->order.resize(size_t(rows));
        std::iota(b->order.begin(), b->order.end(), 0);
    }
}

// Erased cells take the pen's colours but not its attributes, so bold or underline does not spread
// into cleared space.
ChildCell ChildGrid::blank() const {
    ChildCell c;
    c.width = 1;
    c.fg = pen_.fg;
    c.bg = pen_.bg;
    return c;
}

ChildCell ChildGrid::cell(int row, int col) const {
    ChildCell c = at(row, col);
    // put stores width 1 even for the left half of a wide character; the real width comes from the
    // next column, so the last column reports 1.
    c.width = col + 1 < cols_ && at(row, col + 1).chars[0] == kWideRightHalf ? 2 : 1;
    return c;
}

void ChildGrid::copy_row(int row, ChildCell* out) const {
    // A row is contiguous in its physical row, so one lookup through order serves all its columns.
    const ChildCell* cells = &at(row, 0);
    for (int c = 0; c < cols_; ++c) {
        out[c] = cells[c];
        out[c].width = c + 1 < cols_ && cells[c + 1].chars[0] == kWideRightHalf ? 2 : 1;
    }
}

void ChildGrid::set_pen_attr(VTermAttr attr, const VTermValue& val) {
    auto flag = [&](uint16_t bit) { pen_.attrs = uint16_t(val.boolean ? (pen_.attrs | bit) : (pen_.attrs & ~bit)); };
    switch (attr) {
    case VTERM_ATTR_BOLD: flag(kAttrBold); break;
    case VTERM_ATTR_UNDERLINE:
        // The two-bit field is cleared before the new style goes in; without that, style 1
        // followed by 2 would leave 3.
        pen_.attrs = uint16_t((pen_.attrs & ~(3u << kAttrUnderlineShift)) | ((val.number & 3) << kAttrUnderlineShift));
        break;
    case VTERM_ATTR_ITALIC: flag(kAttrItalic); break;
    case VTERM_ATTR_BLINK: flag(kAttrBlink); break;
    case VTERM_ATTR_REVERSE: flag(kAttrReverse); break;
    case VTERM_ATTR_STRIKE: flag(kAttrStrike); break;
    case VTERM_ATTR_FONT:
        pen_.attrs = uint16_t((pen_.attrs & ~(15u << kAttrFontShift)) | ((val.number & 15) << kAttrFontShift));
        break;
    case VTERM_ATTR_FOREGROUND: pen_.fg = val.color; break;
    case VTERM_ATTR_BACKGROUND: pen_.bg = val.color; break;
    default: break;
    }
}

void ChildGrid::put(const VTermGlyphInfo& info, VTermPos pos) {
    if (pos.row < 0 || pos.row >= rows_ || pos.col < 0 || pos.col >= cols_) return;
    ChildCell* row = &at(pos.row, 0);
    ChildCell& c = row[pos.col];
    c.chars[0] = info.chars[0];
    int i = 1;
    // The text ends at the first zero or at a full cell. What remains is zeroed, so no combining
    // character of the previous occupant survives.
    if (info.chars[0])
        for (; i < VTERM_MAX_CHARS_PER_CELL && info.chars[i]; ++i) c.chars[i] = info.chars[i];
    for (; i < VTERM_MAX_CHARS_PER_CELL; ++i) c.chars[i] = 0;
    c.width = 1;
    c.attrs = pen_.attrs;
    c.fg = pen_.fg;
    c.bg = pen_.bg;
    c.protect = info.protected_cell;
    // The columns a wide character covers keep their colours, as the emulator's own screen does.
    for (int k = 1; k < info.width && pos.col + k < cols_; ++k) {
        // A width 2 character at column 5 marks column 6. In the last column there is no room for
        // the marker, and cell() then reports width 1.
        ChildCell& half = row[pos.col + k];
        std::fill(std::begin(half.chars), std::end(half.chars), 0u);
        half.chars[0] = kWideRightHalf;
    }
}

// The rectangle is half-open and is clamped to the grid. A selective erase leaves protected cells
// alone; a plain one overwrites them and their protection.
void ChildGrid::erase(VTermRect rect, bool selective) {
    const ChildCell b = blank();
    const int from = std::max(rect.start_col, 0), to = std::min(rect.end_col, cols_);
    if (from >= to) return;
    for (int r = std::max(rect.start_row, 0); r < std::min(rect.end_row, rows_); ++r) {
        ChildCell* row = &at(r, 0);
        if (!selective) {
            std::fill(row + from, row + to, b);
            continue;
        }
        for (int c = from; c < to; ++c)
            if (!row[c].protect) row[c] = b;
    }
}

void ChildGrid::move(VTermRect dest, VTermRect src) {
    const int h = src.end_row - src.start_row, w = src.end_col - src.start_col;
    if (h <= 0 || w <= 0) return;
    // Source and destination may overlap, so everything is read before anything is written. The
    // size comes from src, and both rectangles must lie inside the grid.
    std::vector<ChildCell> tmp(size_t(h) * size_t(w));
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) tmp[size_t(r) * size_t(w) + size_t(c)] = at(src.start_row + r, src.start_col + c);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) at(dest.start_row + r, dest.start_col + c) = tmp[size_t(r) * size_t(w) + size_t(c)];
}

bool ChildGrid::scroll(VTermRect rect, int downward, int rightward) {
    const int height = rect.end_row - rect.start_row;
    if (rightward != 0 || rect.start_col != 0 || rect.end_col != cols_ || downward == 0 ||
        std::abs(downward) >= height || rect.start_row < 0 || rect.end_row > rows_)
        return false;
    auto first = buf().order.begin() + rect.start_row, last = buf().order.begin() + rect.end_row;
    if (downward > 0) {
        // Scrolling five rows by 2 turns order 0 1 2 3 4 into 2 3 4 0 1. The two recycled rows are
        // now at the bottom and still hold old text, so the erase has to follow the rotation.
        std::rotate(first, first + downward, last);
        erase(VTermRect{rect.end_row - downward, rect.end_row, 0, cols_}, false);
    } else {
        // With downward -2 the same five rows become 3 4 0 1 2, and the top two are erased.
        std::rotate(first, last + downward, last);
        erase(VTermRect{rect.start_row, rect.start_row - downward, 0, cols_}, false);
    }
    return true;
}

void ChildGrid::use_alternate(bool on) { alternate_ = on; }

void ChildGrid::clear_all() {
    // The order tables can stay as they are, since all rows are now alike.
    for (Buffer* b : {&primary_, &alt_}) std::fill(b->cells.begin(), b->cells.end(), blank());
}

// Blank means no character at all: a written space counts as content, and colours are ignored.
bool ChildGrid::row_blank_from(int row, int col) const {
    for (; col < cols_; ++col)
        if (at(row, col).chars[0] != 0) return false;
    return true;
}

void ChildGrid::resize_buffer(Buffer& b, int rows, int cols, int skip_rows) {
    ChildCell fresh = pen_;  // new cells take the whole pen, as in the emulator's own screen
    fresh.width = 1;
    fresh.protect = false;
    std::fill(std::begin(fresh.chars), std::end(fresh.chars), 0u);
    std::vector<ChildCell> cells(size_t(rows) * size_t(cols), fresh);
    // Reads with the old rows_ and cols_, so resize updates those afterwards. Rows are copied in
    // screen order, which is why order goes back to the identity.
    for (int r = 0; r < rows && r + skip_rows < rows_; ++r)
        for (int c = 0; c < cols && c < cols_; ++c)
            cells[size_t(r) * size_t(cols) + size_t(c)] =
                b.cells[size_t(b.order[size_t(r + skip_rows)]) * size_t(cols_) + size_t(c)];
    b.cells = std::move(cells);
    b.order.resize(size_t(rows));
    std::iota(b.order.begin(), b.order.end(), 0);
}

void ChildGrid::resize(int rows, int cols, VTermPos cursor, VTermPos& delta) {
    int skip = 0;
    if (!alternate_ && rows < rows_) {
        int row = rows_ - 1;
        // From 24 rows to 20 with the cursor on row 21 and blanks below it, the walk stops at 21.
        // The first blank row is 22, so two rows leave at the top and delta.row drops by 2.
        for (; row >= rows; --row)
            if (!row_blank_from(row, 0) || cursor.row == row) break;
        const int first_blank_row = row + 1;
        if (first_blank_row > rows) {
            skip = first_blank_row - rows;
            delta.row -= skip;
        }
    }
    resize_buffer(primary_, rows, cols, alternate_ ? 0 : skip);
    resize_buffer(alt_, rows, cols, alternate_ ? skip : 0);
    rows_ = rows;
    cols_ = cols;
}

}  // namespace pc::host
