/*
 * Runs a child's output through libvterm and repaints the user's terminal with what has changed.
 * feed gives the bytes to the mode watcher and to the emulator, whose callbacks update the grid,
 * mark rows dirty and queue replies. render compares the dirty rows with shown, a model of what
 * the terminal displays, and updates that model as it writes. Its output must therefore reach the
 * terminal complete and in order, because the next call builds on it. release puts the terminal's
 * modes back and drops the model, so a later render starts from a cleared screen.
 */
#include "platform/host/child_screen.h"

#include <vterm.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/host/child_cells.h"
#include "platform/host/child_grid.h"
#include "platform/host/child_modes.h"

namespace pc::host {

namespace {
constexpr size_t kMaxReplies = 64 * 1024;  // a child that never reads its answers gets no more
constexpr size_t kMaxTitle = 1024;
constexpr int kGap = 4;  // unchanged cells worth repainting rather than moving the cursor over

// Control bytes are dropped so that an ESC or BEL in the text cannot end the title sequence render
// wraps around it. A null pointer gives an empty title.
std::string clean_title(const char* s) {
    std::string t;
    for (; s && *s && t.size() < kMaxTitle; ++s)
        if (uint8_t(*s) >= 0x20 && *s != 0x7F) t += *s;
    // Cut short: not in the middle of a character.
    size_t lead = t.size();
    while (lead > 0 && (uint8_t(t[lead - 1]) & 0xC0) == 0x80) --lead;
    // The last lead byte says how many bytes its character needs. If the text ends in E2 82, the
    // lead asks for three bytes and two are there, so both are removed.
    if (lead > 0 && uint8_t(t[lead - 1]) >= 0xC0) {
        const uint8_t b = uint8_t(t[lead - 1]);
        const size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
        if (t.size() - (lead - 1) < len) t.resize(lead - 1);
    }
    return t;
}

// Characters whose width the user's terminal may see otherwise than the
// emulator: wide ones, and any from U+1100 on (wide scripts, emoji, symbols)
// but the punctuation and box drawing every terminal shows narrow.
bool resync_after(const ChildCell& cell) {
    const uint32_t u = cell.chars[0];
    return cell.width != 1 || (u >= 0x1100 && !(u >= 0x2000 && u < 0x2070) && !(u >= 0x2500 && u < 0x25A0));
}

// Grid positions count from 0 and the terminal's from 1: row 0, column 0 becomes ESC [1;1H.
void append_cup(int row, int col, std::string& out) {
    out += "\x1b[" + std::to_string(row + 1) + ';' + std::to_string(col + 1) + 'H';
}
}  // namespace

// Holds two sides: what the child has asked for, written by the emulator's callbacks, and what the
// user's terminal is believed to show, written by render. libvterm keeps this object's address as
// the callbacks' user pointer, so it must stay where it is.
struct ChildScreen::Impl {
    VTerm* vt = nullptr;
    VTermState* state = nullptr;
    // Declared before grid, which is built from these values; members are initialised in
    // declaration order.
    int rows = 0, cols = 0;
    ChildGrid grid;

    // The child's side.
    ChildModes modes;
    std::string replies;
    bool bell = false;
    bool cursor_visible = true;
    bool screen_reverse = false;
    std::string title, icon;
    bool title_set = false, icon_set = false;
    bool started = false;  // the emulator's own reset is over

    // What the user's terminal shows, as far as we know.
    bool valid = false;
    // rows * cols cells in plain screen order, without the grid's ring.
    std::vector<ChildCell> shown;
    // A set flag means the row may differ from shown; paint_row finds out whether it does.
    // any_dirty spares render the walk when no flag is set.
    std::vector<uint8_t> dirty_rows;
    bool any_dirty = true;
    bool cursor_moved = true;
    bool props_changed = true;
    int term_row = -1, term_col = -1;  // -1: unknown (after the last column)
    // pen is the look last sent to the terminal and means something only while this is true.
    bool pen_known = false;
    ChildCell pen;
    uint32_t term_modes = 0;
    bool term_cursor_visible = true;
    int term_cursor_style = 0;  // DECSCUSR value shown, 0 the terminal's own
    bool term_reverse = false;
    std::string term_title, term_icon;

    // Scratch space for paint_row, reused from row to row. paint_cells reads row_cells, so it must
    // hold the row being painted.
    std::vector<ChildCell> row_cells;
    std::vector<uint8_t> changed;

    Impl(int r, int c) : rows(std::max(r, 1)), cols(std::max(c, 1)), grid(rows, cols) {
        sized();
        vt = vterm_new(rows, cols);
        vterm_set_utf8(vt, 1);
        vterm_output_set_callback(vt, &Impl::on_output, this);
        state = vterm_obtain_state(vt);
        vterm_state_set_callbacks(state, &kCallbacks, this);
        // The reset reports through the callbacks, so they have to be installed first. It gives
        // the grid's pen the default colours, which clear_all then spreads over both buffers.
        vterm_state_reset(state, 1);
        grid.clear_all();
        started = true;
    }
    ~Impl() { vterm_free(vt); }

    // Needs rows and cols already set. Clearing valid makes the next render wipe the terminal,
    // since nothing on it can be matched to the new layout.
    void sized() {
        shown.assign(size_t(rows) * size_t(cols), ChildCell{});
        dirty_rows.assign(size_t(rows), 1);
        row_cells.assign(size_t(cols), ChildCell{});
        changed.assign(size_t(cols), 0);
        valid = false;
        any_dirty = true;
    }

    // Takes a half-open range and clamps it, so a rectangle reaching past the screen cannot index
    // outside dirty_rows.
    void mark_rows(int from, int to) {
        from = std::max(from, 0);
        to = std::min(to, rows);
        for (int r = from; r < to; ++r) dirty_rows[size_t(r)] = 1;
        if (from < to) any_dirty = true;
    }

    static Impl& self(void* user) { return *static_cast<Impl*>(user); }
    static int on_putglyph(VTermGlyphInfo* info, VTermPos pos, void* user) {
        self(user).grid.put(*info, pos);
        self(user).mark_rows(pos.row, pos.row + 1);
        return 1;
    }
    static int on_scrollrect(VTermRect rect, int downward, int rightward, void* user) {
        if (!self(user).grid.scroll(rect, downward, rightward)) return 0;  // moved and erased cell by cell
        self(user).mark_rows(rect.start_row, rect.end_row);
        return 1;
    }
    static int on_moverect(VTermRect dest, VTermRect src, void* user) {
        self(user).grid.move(dest, src);
        self(user).mark_rows(dest.start_row, dest.end_row);
        return 1;
    }
    static int on_erase(VTermRect rect, int selective, void* user) {
        self(user).grid.erase(rect, selective != 0);
        self(user).mark_rows(rect.start_row, rect.end_row);
        return 1;
    }
    static int on_setpenattr(VTermAttr attr, VTermValue* val, void* user) {
        self(user).grid.set_pen_attr(attr, *val);
        return 1;
    }
    static int on_resize(int new_rows, int new_cols, VTermPos* delta, void* user) {
        Impl& s = self(user);
        VTermPos cursor;
        // This is still the cursor in the old size. grid.resize lowers delta when rows scroll off
        // the top, and the emulator moves its cursor by that amount afterwards.
        vterm_state_get_cursorpos(s.state, &cursor);
        s.grid.resize(new_rows, new_cols, cursor, *delta);
        return 1;
    }
    static int on_movecursor(VTermPos, VTermPos, int, void* user) {
        // A flag is enough, because cursor() asks the emulator for the position when it is needed.
        static_cast<Impl*>(user)->cursor_moved = true;
        return 1;
    }
    static int on_bell(void* user) {
        static_cast<Impl*>(user)->bell = true;
        return 1;
    }
    static int on_settermprop(VTermProp prop, VTermValue* val, void* user) {
        Impl& s = *static_cast<Impl*>(user);
        switch (prop) {
        case VTERM_PROP_CURSORVISIBLE: s.cursor_visible = val->boolean; break;
        case VTERM_PROP_REVERSE: s.screen_reverse = val->boolean; break;
        case VTERM_PROP_ALTSCREEN:
            // The switch swaps every visible cell at once, so all rows are marked. It is not sent
            // on to the user's terminal, which just gets the other buffer's cells painted, and so
            // props_changed stays untouched.
            s.grid.use_alternate(val->boolean);
            s.mark_rows(0, s.rows);
            return 1;
        case VTERM_PROP_TITLE:
            s.title = clean_title(val->string);
            s.title_set = true;
            break;
        case VTERM_PROP_ICONNAME:
            s.icon = clean_title(val->string);
            s.icon_set = true;
            break;
        default: return 1;
        }
        s.props_changed = true;
        return 1;
    }
    static void on_output(const char* bytes, size_t len, void* user) {
        std::string& r = static_cast<Impl*>(user)->replies;
        // A piece that would pass the limit is dropped whole rather than cut.
        if (r.size() + len <= kMaxReplies) r.append(bytes, len);
    }
    static constexpr VTermStateCallbacks kCallbacks = {
        &Impl::on_putglyph,   &Impl::on_movecursor,  &Impl::on_scrollrect, &Impl::on_moverect, &Impl::on_erase, nullptr,
        &Impl::on_setpenattr, &Impl::on_settermprop, &Impl::on_bell,       &Impl::on_resize,   nullptr,
    };

    ChildCell cell_at(int row, int col) const { return grid.cell(row, col); }

    ChildCursor cursor() const {
        VTermPos p;
        vterm_state_get_cursorpos(state, &p);
        ChildCursor c;
        // rows and cols are at least 1, which keeps the bounds of both clamps in order.
        c.row = std::clamp(p.row, 0, rows - 1);
        c.column = std::clamp(p.col, 0, cols - 1);
        c.visible = cursor_visible;
        return c;
    }

    // Writes columns from up to but not including to, and records them in shown. An empty range
    // writes nothing.
    void paint_cells(int row, int from, int to, std::string& out) {
        ChildCell* shown_row = &shown[size_t(row) * size_t(cols)];
        for (int c = from; c < to; ++c) {
            const ChildCell& cell = row_cells[size_t(c)];
            // Recorded before the right-half test, so shown also holds the halves that are
            // skipped; otherwise they would look changed at the next render.
            shown_row[c] = cell;
            if (is_right_half(cell)) continue;  // drawn with its left half
            // Printing moves the cursor along by itself, so neighbouring cells need no
            // positioning. After an unknown position (-1) this test cannot match and the cursor is
            // placed again.
            if (term_row != row || term_col != c) append_cup(row, c, out);
            if (!pen_known || !same_pen(pen, cell)) {
                append_sgr(cell, out);
                pen = cell;
                pen_known = true;
            }
            append_glyphs(cell, out);
            term_row = row;
            term_col = c + std::max<int>(cell.width, 1);
            // Where a pending wrap leaves the cursor differs by terminal, and
            // so may the width of a wide or recent character: place the next
            // one afresh.
            if (term_col >= cols || resync_after(cell)) term_row = term_col = -1;
        }
    }

    void paint_row(int row, std::string& out) {
        ChildCell* shown_row = &shown[size_t(row) * size_t(cols)];
        bool any = false;
        grid.copy_row(row, row_cells.data());
        for (int c = 0; c < cols; ++c) {
            changed[size_t(c)] = !(row_cells[size_t(c)] == shown_row[c]);
            any = any || changed[size_t(c)];
        }
        // A dirty row can end up with the same content, for instance when a program redraws an
        // unchanged line; it then costs no output.
        if (!any) return;
        // Erased cells at the end of the row in one set of colours: erase-in-line.
        int tail = cols;
        // tail becomes the first column of the blank run that shares the last cell's colours. In
        // 80 columns with text in columns 0 to 9 and blanks after it, tail is 10.
        while (tail > 0 && is_plain_blank(row_cells[size_t(tail - 1)]) &&
               same_colour(row_cells[size_t(tail - 1)].fg, row_cells[size_t(cols - 1)].fg) &&
               same_colour(row_cells[size_t(tail - 1)].bg, row_cells[size_t(cols - 1)].bg))
            --tail;
        // ESC [K is itself three bytes, so a tail of up to three cells is written as ordinary
        // cells.
        const bool erase_tail = cols - tail > 3;
        int c = 0;
        while (c < cols) {
            while (c < cols && !changed[size_t(c)]) ++c;
            if (c >= cols) break;
            // A run of changes, with short gaps between them. A wide character
            // changed in either half changes its left half too (the emulator
            // reports the width there), so a run never starts inside one.
            const int start = c;
            int end = c;
            for (;;) {
                // Looks at most kGap columns ahead. With changes at 3 and 7 the run goes on to 7
                // and repaints the three cells between; with changes at 3 and 8 it stops at 3.
                int next = end + 1;
                while (next < cols && next <= end + kGap && !changed[size_t(next)]) ++next;
                if (next < cols && next <= end + kGap)
                    end = next;
                else
                    break;
            }
            if (erase_tail && end >= tail) {
                // If the run starts inside the tail, the range is empty and just the erase is
                // sent.
                paint_cells(row, start, std::max(start, tail), out);
                const int from = std::max(start, tail);
                if (term_row != row || term_col != from) append_cup(row, from, out);
                const ChildCell& blank = row_cells[size_t(cols - 1)];
                // Terminals that erase in the current background colour need the tail's look set
                // before ESC [K.
                if (!pen_known || !same_pen(pen, blank)) {
                    append_sgr(blank, out);
                    pen = blank;
                    pen_known = true;
                }
                out += "\x1b[K";
                for (int i = from; i < cols; ++i) shown_row[i] = row_cells[size_t(i)];
                // Erasing does not move the cursor. The erase reached the end of the row, so any
                // later changes are covered and the loop can stop.
                term_row = row;
                term_col = from;
                break;
            }
            paint_cells(row, start, end + 1, out);
            c = end + 1;
        }
    }

    // Builds head (modes and titles) and body (cells) apart, because whether the cursor must be
    // hidden first depends on whether body has anything in it.
    std::string render(bool full) {
        std::string out;
        std::string head;
        if (full || !valid) {
            head += "\x1b[0m\x1b[H\x1b[2J";
            pen_known = false;
            // What the cleared terminal shows: erased cells in the default colours.
            VTermColor fg, bg;
            vterm_state_get_default_colors(state, &fg, &bg);
            ChildCell blank;
            blank.width = 1;
            blank.fg = fg;
            blank.bg = bg;
            // With shown matching the cleared terminal, blank cells in the default colours compare
            // equal and are not painted.
            std::fill(shown.begin(), shown.end(), blank);
            std::fill(dirty_rows.begin(), dirty_rows.end(), 1);
            term_row = term_col = 0;
            // Every mode, title and cursor state said again.
            head += ChildModes::transition(~modes.modes(), modes.modes());
            term_modes = modes.modes();
            head += screen_reverse ? "\x1b[?5h" : "\x1b[?5l";
            term_reverse = screen_reverse;
            term_title.clear();
            term_icon.clear();
            // -1 matches no style, so one chosen by the child is sent again.
            term_cursor_style = -1;
            valid = true;
            any_dirty = true;
            cursor_moved = props_changed = true;
        }
        // Modes and cursor style are compared directly, since ChildModes raises no flag when they
        // change.
        if (!any_dirty && !cursor_moved && !props_changed && term_modes == modes.modes() &&
            term_cursor_style == modes.cursor_style())
            return out;

        if (term_modes != modes.modes()) {
            head += ChildModes::transition(term_modes, modes.modes());
            term_modes = modes.modes();
        }
        if (term_reverse != screen_reverse) {
            head += screen_reverse ? "\x1b[?5h" : "\x1b[?5l";
            term_reverse = screen_reverse;
        }
        // A child that has set no title leaves the user's own title alone.
        if (title_set && title != term_title) {
            head += "\x1b]2;" + title + "\a";
            term_title = title;
        }
        if (icon_set && icon != term_icon) {
            head += "\x1b]1;" + icon + "\a";
            term_icon = icon;
        }

        std::string body;
        if (any_dirty)
            for (int r = 0; r < rows; ++r)
                if (dirty_rows[size_t(r)]) {
                    dirty_rows[size_t(r)] = 0;
                    paint_row(r, body);
                }
        any_dirty = false;

        const ChildCursor cur = cursor();
        // No cursor running across the screen while cells are drawn.
        if (!body.empty() && term_cursor_visible) {
            out += "\x1b[?25l";
            term_cursor_visible = false;
        }
        out += head;
        out += body;
        // A hidden cursor is left where drawing ended. The tracked position still differs then, so
        // it is moved once it becomes visible.
        if (cur.visible && (term_row != cur.row || term_col != cur.column)) {
            append_cup(cur.row, cur.column, out);
            term_row = cur.row;
            term_col = cur.column;
        }
        const int style = modes.cursor_style();
        // Style 0 is sent only to undo a style set earlier. After a full repaint (-1) with no
        // style chosen by the child, nothing is written.
        if (style != term_cursor_style && (style != 0 || term_cursor_style > 0))
            out += "\x1b[" + std::to_string(style) + " q";
        term_cursor_style = style;
        // Also restores a cursor hidden above for drawing, as term_cursor_visible was cleared
        // there. A full render states it even when it seems unchanged.
        if (full || cur.visible != term_cursor_visible) out += cur.visible ? "\x1b[?25h" : "\x1b[?25l";
        term_cursor_visible = cur.visible;
        cursor_moved = props_changed = false;
        return out;
    }
};

constexpr VTermStateCallbacks ChildScreen::Impl::kCallbacks;

ChildScreen::ChildScreen(int rows, int cols) : impl_(std::make_unique<Impl>(rows, cols)) {}
// Defined here because the smart pointer needs the complete Impl to delete it.
ChildScreen::~ChildScreen() = default;

// Both readers must get the same bytes: the emulator for the cells, and ChildModes for the modes
// and cursor style that render passes on.
void ChildScreen::feed(const char* bytes, size_t n) {
    impl_->modes.feed(bytes, n);
    vterm_input_write(impl_->vt, bytes, n);
}

// Emptying the buffer also makes room again under kMaxReplies.
std::string ChildScreen::take_replies() { return std::exchange(impl_->replies, std::string{}); }

void ChildScreen::resize(int rows, int cols) {
    Impl& s = *impl_;
    s.rows = std::max(rows, 1);
    s.cols = std::max(cols, 1);
    s.sized();  // before the emulator reports damage in the new size
    // on_resize runs inside this call and brings the grid to the size sized() has just prepared
    // for.
    vterm_set_size(s.vt, s.rows, s.cols);
}

int ChildScreen::rows() const { return impl_->rows; }
int ChildScreen::cols() const { return impl_->cols; }

std::string ChildScreen::render(bool full) { return impl_->render(full); }

// Asks the same question as the early return in render, so a condition added to one belongs in the
// other.
bool ChildScreen::dirty() const {
    const Impl& s = *impl_;
    return !s.valid || s.any_dirty || s.cursor_moved || s.props_changed || s.term_modes != s.modes.modes() ||
           (s.term_cursor_style >= 0 && s.term_cursor_style != s.modes.cursor_style());
}

// Undoes what the term_ fields say is switched on, and leaves the screen's text and the title as
// they are. The fields are then set to match, so the caller has to write the result to the
// terminal.
std::string ChildScreen::release() {
    Impl& s = *impl_;
    std::string out = "\x1b[0m";
    out += ChildModes::transition(s.term_modes, 0);
    if (s.term_reverse) out += "\x1b[?5l";
    if (s.term_cursor_style > 0) out += "\x1b[0 q";
    out += "\x1b[?25h";
    s.valid = false;
    s.term_modes = 0;
    s.term_reverse = false;
    s.term_cursor_style = 0;
    s.term_cursor_visible = true;
    return out;
}

// The target is always 25 by 80: a larger child screen is cut to its top left corner, and a
// smaller one is padded with default cells.
void ChildScreen::mirror(MirrorCell out[25][80]) const {
    const Impl& s = *impl_;
    for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 80; ++c) {
            if (r >= s.rows || c >= s.cols) {
                out[r][c] = MirrorCell{};
                continue;
            }
            ChildCell cell = s.cell_at(r, c);
            // Toggled rather than set, so a cell that is already reversed comes out normal on a
            // reversed screen.
            if (s.screen_reverse) cell.attrs ^= kAttrReverse;  // the whole screen reversed
            out[r][c] = mirror_cell(cell);
        }
}

ChildCursor ChildScreen::cursor() const { return impl_->cursor(); }

// Reading clears the flag, so several bells between two calls are reported as one.
bool ChildScreen::take_bell() { return std::exchange(impl_->bell, false); }

}  // namespace pc::host
