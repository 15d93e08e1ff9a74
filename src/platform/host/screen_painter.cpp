/*
 * Turns a grid of character and attribute cells into the terminal bytes that make the terminal
 * show it, sending just the cells that differ from the last paint. The sequences come from
 * terminfo or from a fixed ANSI set; both fill the same TerminalCaps, which the painter then uses
 * without knowing the source. The painter keeps a model of the terminal (cells, attribute, cursor
 * place and visibility) and updates it while it appends to the output, so what it appends must
 * reach the terminal whole and in order, or the model no longer matches.
 */
#include "platform/host/screen_painter.h"

#include <cstdio>
#include <cstring>

#include "platform/host/cp437.h"
#include "platform/host/terminfo.h"

namespace pc::host {

TerminalCaps ansi_caps(bool sixteen_colours) {
    TerminalCaps c;
    c.clear = "\x1b[H\x1b[2J";
    c.sgr0 = "\x1b[0m";
    c.bold = "\x1b[1m";
    c.blink = "\x1b[5m";
    c.underline = "\x1b[4m";
    c.reverse = "\x1b[7m";
    c.civis = "\x1b[?25l";
    c.cnorm = "\x1b[?25h";
    c.smcup = "\x1b[?1049h";
    c.rmcup = "\x1b[?1049l";
    for (int i = 0; i < 16; ++i) {
        int a = pc_to_ansi_colour(uint8_t(i));
        // Without sixteen colours, entries 8 to 15 stay empty, which makes attribute() fall back
        // to bold. An ANSI number of 9 gives 90 + 9 - 8 = 91.
        if (i < 8 || sixteen_colours) c.fg[i] = "\x1b[" + std::to_string(a < 8 ? 30 + a : 90 + a - 8) + "m";
    }
    for (int i = 0; i < 8; ++i) c.bg[i] = "\x1b[" + std::to_string(40 + pc_to_ansi_colour(uint8_t(i))) + "m";
    c.cup = [](int row, int column) {
        char buf[32];
        // Rows and columns count from 0 here and from 1 in the sequence: (0, 0) becomes 1;1.
        std::snprintf(buf, sizeof buf, "\x1b[%d;%dH", row + 1, column + 1);
        return std::string(buf);
    };
    return c;
}

bool terminfo_caps(TerminalCaps& c) {
    // Without these two nothing can be painted; c is left as it was.
    if (terminfo_string("cup").empty() || terminfo_string("clear").empty()) return false;
    c = TerminalCaps{};
    c.clear = terminfo_string("clear");
    c.sgr0 = terminfo_string("sgr0");
    c.bold = terminfo_string("bold");
    c.blink = terminfo_string("blink");
    c.underline = terminfo_string("smul");
    c.reverse = terminfo_string("rev");
    c.civis = terminfo_string("civis");
    c.cnorm = terminfo_string("cnorm");
    c.smcup = terminfo_string("smcup");
    c.rmcup = terminfo_string("rmcup");
    const int colours = terminfo_number("colors");
    for (int i = 0; i < 16; ++i) {
        int a = pc_to_ansi_colour(uint8_t(i));
        // The mapped number is tested, so an 8-colour terminal gets no sequence for the bright
        // colours and they are shown through bold.
        if (a < colours) c.fg[i] = terminfo_param("setaf", a);
    }
    for (int i = 0; i < 8; ++i)
        if (i < colours) c.bg[i] = terminfo_param("setab", pc_to_ansi_colour(uint8_t(i)));
    c.cup = [](int row, int column) { return terminfo_param("cup", row, column); };
    return true;
}

std::string ScreenPainter::attribute(uint8_t attr, bool monochrome) const {
    // Starting from a reset makes the result independent of the attribute before it: bold, blink
    // and underline have no sequence here that turns them off singly.
    std::string s = caps_.sgr0;
    auto foreground = [&](uint8_t colour) {
        if (!caps_.fg[colour].empty()) {
            s += caps_.fg[colour];
        } else {
            // Colour 12 without a sequence of its own becomes bold plus colour 4.
            if (colour & 8) s += caps_.bold;
            s += caps_.fg[colour & 7];
        }
    };
    if (monochrome) {
        // The monochrome adapter knows normal, bright, underlined, reverse and invisible.
        const uint8_t base = attr & 0x77;
        // The mask dropped the bright and blink bits, so 08, 80 and 88 are invisible just like 00.
        if (base == 0x00) {
            foreground(0);
            s += caps_.bg[0];
        } else if (base == 0x70) {
            foreground(0);
            s += caps_.bg[7];
        } else {
            // For example, 09 gives colour 15 and, as its low three bits are 1, the underline.
            foreground((attr & 0x08) ? 15 : 7);
            s += caps_.bg[0];
            if ((attr & 0x07) == 0x01) s += caps_.underline;
        }
    } else {
        foreground(attr & 0x0F);
        // Bit 7 is masked off because it means blink, leaving eight backgrounds.
        s += caps_.bg[(attr >> 4) & 7];
    }
    if (attr & 0x80) s += caps_.blink;
    return s;
}

namespace {
// Rows up to the last one holding a character or a coloured background.
int rows_in_use(const ScreenCell* cells, int rows, int columns) {
    // Searched from the bottom, so the first hit is the count of rows needed; a blank cell's
    // foreground colour doesn't count.
    for (int r = rows; r > 0; --r)
        for (int c = 0; c < columns; ++c) {
            const ScreenCell& cell = cells[(r - 1) * columns + c];
            if ((cell.ch != ' ' && cell.ch != 0) || (cell.attr & 0x70) != 0) return r;
        }
    return 0;
}
}  // namespace

void ScreenPainter::paint(const ScreenCell* cells, int rows, int columns, bool monochrome, const ScreenCursor& cursor,
                          int terminal_rows, int terminal_columns, std::string& out) {
    // A terminal with fewer rows shows the screen when the rows below its
    // last one are blank and the cursor is not there (80x24 and a box of 22 rows).
    int painted_rows = rows;
    if (terminal_rows < rows && terminal_columns >= columns) {
        int used = rows_in_use(cells, rows, columns);
        // The cursor's row counts from 0: in row 24 it needs 25 rows, so a 24-row terminal gets
        // the notice instead.
        if (cursor.visible && cursor.row + 1 > used) used = cursor.row + 1;
        if (used <= terminal_rows) painted_rows = terminal_rows;
    }
    if (terminal_rows < painted_rows || terminal_columns < columns) {
        // The notice is sent once for each terminal size, not with every frame.
        if (notice_shown_ && notice_rows_ == terminal_rows && notice_columns_ == terminal_columns) return;
        char lines[3][48];
        std::snprintf(lines[0], sizeof lines[0], "Terminal too small:");
        std::snprintf(lines[1], sizeof lines[1], "%dx%d needed,", columns, rows);
        std::snprintf(lines[2], sizeof lines[2], "this one is %dx%d", terminal_columns, terminal_rows);
        out += caps_.sgr0;
        out += caps_.civis;
        out += caps_.clear;
        for (int i = 0; i < 3 && i < terminal_rows; ++i) {
            size_t n = std::strlen(lines[i]);
            // Cut to the width so that a line doesn't wrap onto the next.
            if (terminal_columns >= 0 && n > size_t(terminal_columns)) n = size_t(terminal_columns);
            out += caps_.cup(i, 0);
            out.append(lines[i], n);
        }
        notice_shown_ = true;
        notice_rows_ = terminal_rows;
        notice_columns_ = terminal_columns;
        // The notice overwrote the screen, so the next paint that fits must start from a clear.
        valid_ = false;
        cursor_state_ = 0;
        return;
    }
    notice_shown_ = false;

    std::string prefix;
    if (!valid_ || shown_rows_ != painted_rows || shown_columns_ != columns || monochrome_ != monochrome) {
        // No cell word is negative, so -1 differs from each one and every cell is sent again.
        shown_.assign(size_t(painted_rows) * size_t(columns), -1);
        shown_rows_ = painted_rows;
        shown_columns_ = columns;
        monochrome_ = monochrome;
        // The reset goes first because many terminals clear with the current background colour.
        prefix = caps_.sgr0 + caps_.clear;
        attr_ = -1;
        row_ = column_ = -1;
        cursor_state_ = -1;
        valid_ = true;
    }

    std::string body;
    for (int r = 0; r < painted_rows; ++r)
        for (int c = 0; c < columns; ++c) {
            const ScreenCell& cell = cells[r * columns + c];
            // Character in the low byte, attribute in the high one: 41 with attribute 1F is 1F41.
            const int word = cell.ch | (cell.attr << 8);
            int& shown = shown_[size_t(r) * size_t(columns) + size_t(c)];
            if (shown == word) continue;
            shown = word;
            // Printing moves the terminal's cursor on by one, so a run of changed neighbours needs
            // a single positioning.
            if (row_ != r || column_ != c) body += caps_.cup(r, c);
            if (attr_ != cell.attr) body += attribute(cell.attr, monochrome);
            attr_ = cell.attr;
            char utf8[4];
            body.append(utf8, cp437_glyph(cell.ch, caps_.utf8, utf8));
            row_ = r;
            column_ = c + 1;
            if (column_ >= terminal_columns) row_ = -1;  // where a wrap leaves it differs by terminal
        }

    const bool moved = cursor.visible && (cursor.row != cursor_.row || cursor.column != cursor_.column);
    // The state is -1 for unknown, 0 for hidden and 1 for visible; a hidden cursor that moves
    // changes nothing.
    const bool cursor_changed = cursor_state_ != (cursor.visible ? 1 : 0) || moved;
    if (prefix.empty() && body.empty() && !cursor_changed) return;

    if (!body.empty() && cursor_state_ != 0) out += caps_.civis;  // no cursor running across the screen
    out += prefix;
    out += body;
    if (cursor.visible) {
        // Drawing leaves the cursor after the last cell sent, so it is put back even if the
        // program's cursor didn't move.
        if (row_ != cursor.row || column_ != cursor.column) out += caps_.cup(cursor.row, cursor.column);
        row_ = cursor.row;
        column_ = cursor.column;
        if (!body.empty() || cursor_state_ != 1) out += caps_.cnorm;
        cursor_state_ = 1;
    } else {
        // With a body, the cursor was already hidden before drawing.
        if (body.empty() && cursor_state_ != 0) out += caps_.civis;
        cursor_state_ = 0;
    }
    cursor_ = cursor;
}

}  // namespace pc::host
