// Brings a terminal from the text screen it shows to the one in video memory:
// only the cells that changed, with the fewest cursor moves and attribute
// changes, PC colours mapped to the terminal's, CP437 as UTF-8.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pc::host {

struct TerminalCaps {
    std::string clear, sgr0, bold, blink, underline, reverse, civis, cnorm, smcup, rmcup;
    std::string fg[16];  // by PC colour; 8..15 empty when the terminal has only 8 (bold brightens)
    std::string bg[8];
    std::function<std::string(int row, int column)> cup;
    bool utf8 = true;  // glyphs as UTF-8, else their ASCII stand-ins
};

// ECMA-48 sequences, as nearly every terminal understands them.
TerminalCaps ansi_caps(bool sixteen_colours);
// From the terminfo entry of $TERM; false when it cannot position the cursor.
bool terminfo_caps(TerminalCaps& caps);

// PC colour order (blue is 1, red is 4) to ANSI order (red is 1, blue is 4).
constexpr uint8_t pc_to_ansi_colour(uint8_t pc) {
    constexpr uint8_t kMap[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return uint8_t(kMap[pc & 7] | (pc & 8));
}

struct ScreenCell {
    uint8_t ch = ' ', attr = 0x07;
};

struct ScreenCursor {
    bool visible = false;
    int row = 0, column = 0;
};

class ScreenPainter {
  public:
    explicit ScreenPainter(TerminalCaps caps = ansi_caps(true)) : caps_(std::move(caps)) {}

    // The terminal's contents are unknown (resize, resume): repaint everything.
    void invalidate() { valid_ = false; }

    // Appends to `out` what turns the terminal's screen into `cells` (rows x
    // columns, row after row). A terminal smaller than the screen gets a notice
    // instead. Appends nothing when nothing changed.
    void paint(const ScreenCell* cells, int rows, int columns, bool monochrome, const ScreenCursor& cursor,
               int terminal_rows, int terminal_columns, std::string& out);

    // The SGR sequence that shows an attribute.
    std::string attribute(uint8_t attr, bool monochrome) const;

  private:
    TerminalCaps caps_;
    std::vector<int> shown_;  // cell word per position, -1 unknown
    int shown_rows_ = 0, shown_columns_ = 0;
    bool valid_ = false;
    bool notice_shown_ = false;
    int notice_rows_ = 0, notice_columns_ = 0;
    int row_ = -1, column_ = -1;  // where the terminal's cursor is, -1 unknown
    int attr_ = -1;               // the terminal's current attribute, -1 unknown
    bool monochrome_ = false;
    int cursor_state_ = -1;  // 1 shown at a known place, 0 hidden, -1 unknown
    ScreenCursor cursor_;
};

}  // namespace pc::host
