// The cells of the child's screen, kept from the emulator's state layer:
// rows in a ring, so scrolling the whole width moves no cells (a screenful
// of `cat` would otherwise copy the whole screen for every line), and a
// second buffer for the alternate screen.
#pragma once

#include <vterm.h>

#include <cstdint>
#include <vector>

#include "platform/host/child_cells.h"

namespace pc::host {

class ChildGrid {
  public:
    ChildGrid(int rows, int cols);

    int rows() const { return rows_; }
    int cols() const { return cols_; }
    // The cell as the emulator's screen would report it: width 2 before a
    // right half.
    ChildCell cell(int row, int col) const;
    void copy_row(int row, ChildCell* out) const;  // cols() cells, as cell() gives them

    // The pen new characters and erased cells get.
    void set_pen_attr(VTermAttr attr, const VTermValue& val);

    // What the emulator's state layer asks of its screen; the caller marks
    // the rows changed.
    void put(const VTermGlyphInfo& info, VTermPos pos);
    void erase(VTermRect rect, bool selective);
    void move(VTermRect dest, VTermRect src);
    // Whole-width scrolls only (false for others: the emulator then moves
    // and erases them itself).
    bool scroll(VTermRect rect, int downward, int rightward);
    void use_alternate(bool on);
    void clear_all();  // both buffers blank in the pen's colours
    bool alternate() const { return alternate_; }
    // As the emulator's own screen does: rows below the cursor that are
    // blank go first when the primary screen loses rows, else the top rows
    // scroll off (the cursor's row moves by `delta`); new cells are blank.
    void resize(int rows, int cols, VTermPos cursor, VTermPos& delta);

  private:
    struct Buffer {
        std::vector<ChildCell> cells;  // physical rows
        std::vector<int> order;        // screen row -> physical row
    };
    ChildCell& at(int row, int col) {
        return buf().cells[size_t(buf().order[size_t(row)]) * size_t(cols_) + size_t(col)];
    }
    const ChildCell& at(int row, int col) const {
        return buf().cells[size_t(buf().order[size_t(row)]) * size_t(cols_) + size_t(col)];
    }
    Buffer& buf() { return alternate_ ? alt_ : primary_; }
    const Buffer& buf() const { return alternate_ ? alt_ : primary_; }
    ChildCell blank() const;
    void resize_buffer(Buffer& b, int rows, int cols, int skip_rows);
    bool row_blank_from(int row, int col) const;

    int rows_, cols_;
    Buffer primary_, alt_;
    bool alternate_ = false;
    ChildCell pen_;
};

}  // namespace pc::host
