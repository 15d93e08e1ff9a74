/*
 * Checks that a child program's terminal output, fed to ChildScreen, comes out of render() as a
 * stream that makes another terminal look the same. The round-trip tests send the child's bytes
 * straight to one libvterm terminal and the rendered frames to a second, then compare the two cell
 * by cell. Frames after the first are differences, so each has to reach the second terminal, in
 * order, unless a full render starts afresh. Further tests cover resizing, replies, the bell,
 * terminal modes and release(). The last group reads the 25 by 80 mirror, where characters become
 * CP437 codes and colours become PC attributes.
 */
#include <gtest/gtest.h>
#include <vterm.h>

#include <string>
#include <vector>

#include "platform/host/child_cells.h"
#include "platform/host/child_modes.h"
#include "platform/host/child_screen.h"
#include "platform/host/cp437.h"
#include "platform/host/screen_painter.h"

namespace {

using pc::host::ChildScreen;
using pc::host::MirrorCell;

// An independent terminal: a libvterm of its own, fed either the child's
// bytes (what the child means) or render()'s (what the user's terminal shows).
class Term {
  public:
    // The callbacks are registered before the reset so that properties set by the reset are seen
    // too. With altscreen off the terminal has no second buffer to switch to, which suits the one
    // fed by render(): it has to show the child's alternate screen as ordinary contents.
    Term(int rows, int cols, bool altscreen) : vt_(vterm_new(rows, cols)) {
        vterm_set_utf8(vt_, 1);
        screen_ = vterm_obtain_screen(vt_);
        // libvterm takes a plain function pointer, so the lambda captures nothing and finds its
        // object through the user pointer.
        callbacks_.settermprop = [](VTermProp prop, VTermValue* val, void* user) {
            if (prop == VTERM_PROP_CURSORVISIBLE) static_cast<Term*>(user)->visible_ = val->boolean;
            return 1;
        };
        vterm_screen_set_callbacks(screen_, &callbacks_, this);
        vterm_screen_enable_altscreen(screen_, altscreen);
        vterm_screen_reset(screen_, 1);
    }
    ~Term() { vterm_free(vt_); }
    // A copy would free the same VTerm twice, and libvterm would still hold pointers into the
    // original object.
    Term(const Term&) = delete;
    Term& operator=(const Term&) = delete;

    void feed(const std::string& s) { vterm_input_write(vt_, s.data(), s.size()); }
    void resize(int rows, int cols) { vterm_set_size(vt_, rows, cols); }
    VTermScreenCell cell(int row, int col) const {
        VTermScreenCell c{};
        vterm_screen_get_cell(screen_, VTermPos{row, col}, &c);
        return c;
    }
    VTermPos cursor() const {
        VTermPos p;
        vterm_state_get_cursorpos(vterm_obtain_state(vt_), &p);
        return p;
    }
    bool visible() const { return visible_; }
    int rows() const {
        int r, c;
        vterm_get_size(vt_, &r, &c);
        return r;
    }
    int cols() const {
        int r, c;
        vterm_get_size(vt_, &r, &c);
        return c;
    }

  private:
    VTerm* vt_;
    VTermScreen* screen_;
    // libvterm keeps a pointer to this table instead of copying it, so it has to live as long as
    // vt_.
    VTermScreenCallbacks callbacks_{};
    bool visible_ = true;
};

// Spells out the parts of a cell that same_screen() compares, for its failure message. The
// character list ends at the first zero.
std::string describe(const VTermScreenCell& c) {
    std::string s = "chars";
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i]; ++i) s += " U+" + std::to_string(c.chars[i]);
    s += " width " + std::to_string(c.width) + " bold " + std::to_string(c.attrs.bold) + " ul " +
         std::to_string(c.attrs.underline) + " it " + std::to_string(c.attrs.italic) + " bl " +
         std::to_string(c.attrs.blink) + " rv " + std::to_string(c.attrs.reverse) + " st " +
         std::to_string(c.attrs.strike) + " font " + std::to_string(c.attrs.font);
    auto colour = [](const VTermColor& col) {
        return "type " + std::to_string(col.type) + " (" + std::to_string(col.rgb.red) + "," +
               std::to_string(col.rgb.green) + "," + std::to_string(col.rgb.blue) + ")";
    };
    return s + " fg " + colour(c.fg) + " bg " + colour(c.bg);
}

// An erased cell and a blank drawn over it look the same.
uint32_t first_char(const VTermScreenCell& c) { return c.chars[0] == 0 ? ' ' : c.chars[0]; }

// The emulator's own width of a character, written alone.
int glyph_width(uint32_t ch) {
    // A scratch terminal gives the width without the influence of neighbouring cells; its four
    // columns leave room for a wide character.
    VTerm* vt = vterm_new(1, 4);
    vterm_set_utf8(vt, 1);
    VTermScreen* screen = vterm_obtain_screen(vt);
    vterm_screen_reset(screen, 1);
    std::string utf8;
    pc::host::append_utf8(ch, utf8);
    vterm_input_write(vt, utf8.data(), utf8.size());
    VTermScreenCell c{};
    vterm_screen_get_cell(screen, VTermPos{0, 0}, &c);
    vterm_free(vt);
    return c.width;
}

// A narrow character written over the left half of a wide one leaves the
// emulator reporting it wide, over the old right half: the terminal shows
// the character and a blank there (in whatever colours it erases with).
VTermScreenCell shown_cell(const Term& t, int row, int col, bool& orphan) {
    // Take "wide 日本語" with an x then written at column 6, over the left half of 日. Column 6 holds
    // x but still has width 2, which is corrected to 1. Column 7 holds a right half whose left
    // neighbour is now narrow, so it is flagged as an orphan. A right half beside a true wide
    // character is left as it is.
    VTermScreenCell c = t.cell(row, col);
    orphan = false;
    if (c.chars[0] == pc::host::kWideRightHalf && col > 0) {
        const VTermScreenCell left = t.cell(row, col - 1);
        if (left.chars[0] == 0 || glyph_width(left.chars[0]) == 1) orphan = true;
    } else if (c.width == 2 && (c.chars[0] == 0 || glyph_width(c.chars[0]) == 1)) {
        c.width = 1;
    }
    return c;
}

::testing::AssertionResult same_screen(const Term& want, const Term& got) {
    // The sizes have to agree first, because the loops below use want's bounds to read cells from
    // both terminals.
    if (want.rows() != got.rows() || want.cols() != got.cols()) return ::testing::AssertionFailure() << "sizes differ";
    for (int r = 0; r < want.rows(); ++r)
        for (int c = 0; c < want.cols(); ++c) {
            bool orphan_a, orphan_b;
            const VTermScreenCell a = shown_cell(want, r, c, orphan_a), b = shown_cell(got, r, c, orphan_b);
            bool same;
            // An orphan counts as a blank: the other side must be an orphan too or show a space.
            // Colours are not compared, since the erasing colour of such a cell is not defined by
            // what the child wrote.
            if (orphan_a || orphan_b) {
                same = (orphan_a || first_char(a) == ' ') && (orphan_b || first_char(b) == ' ');
            } else {
                same = first_char(a) == first_char(b) && a.width == b.width && a.attrs.bold == b.attrs.bold &&
                       a.attrs.underline == b.attrs.underline && a.attrs.italic == b.attrs.italic &&
                       a.attrs.blink == b.attrs.blink && a.attrs.reverse == b.attrs.reverse &&
                       a.attrs.strike == b.attrs.strike && a.attrs.font == b.attrs.font &&
                       vterm_color_is_equal(&a.fg, &b.fg) && vterm_color_is_equal(&a.bg, &b.bg);
                // Compares the combining characters after the first. The test on the previous
                // character of a lets the loop reach a's closing zero as well, so extra marks in b
                // are noticed. For e with one accent, i = 1 compares the accent, i = 2 the zero,
                // and i = 3 ends the loop.
                for (int i = 1; same && i < VTERM_MAX_CHARS_PER_CELL && a.chars[i - 1]; ++i)
                    same = a.chars[i] == b.chars[i];
            }
            if (!same)
                return ::testing::AssertionFailure()
                       << "cell " << r << "," << c << ": child's " << describe(a) << "; terminal's " << describe(b);
        }
    if (want.visible() != got.visible()) return ::testing::AssertionFailure() << "cursor visibility differs";
    // A hidden cursor may be left anywhere, so its position counts only while it is shown.
    if (want.visible()) {
        const VTermPos a = want.cursor(), b = got.cursor();
        if (a.row != b.row || a.col != b.col)
            return ::testing::AssertionFailure()
                   << "cursor at " << b.row << "," << b.col << " instead of " << a.row << "," << a.col;
    }
    return ::testing::AssertionSuccess();
}

// Every line ends in a line break, the last one too, so the cursor is left at the start of the
// next row. With more lines than rows the screen scrolls.
std::string lines(int n, const char* prefix) {
    std::string s;
    for (int i = 0; i < n; ++i) s += std::string(prefix) + std::to_string(i) + "\r\n";
    return s;
}

// One scenario. The name also becomes part of the test's name, and the later steps build on the
// screen left by the earlier ones.
struct RoundTrip {
    const char* name;
    std::vector<std::string> steps;  // each step fed, then rendered
};

// Some literals are split in two because a hex escape takes in every hex digit that follows:
// written together, ESC and 7 would be read as the single escape \x1b7. The last scenario fills
// the screen with 1919 letters and a Z. Writing the last column leaves a terminal waiting to wrap,
// so a careless character after it would scroll the picture.
const std::vector<RoundTrip> kRoundTrips = {
    {"text", {"hello\r\nworld", "\r\n" + std::string(100, 'x'), " tail"}},
    {"utf8",
     {"gr\xc3\xbc\xc3\x9f"
      "e \xe2\x82\xac \xe2\x95\x94\xe2\x95\x90\xe2\x95\x97",
      "\r\nwide \xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e|", "\r\ncombining e\xcc\x81 a\xcc\x88\xcc\x81|", "\x1b[2;6Hx",
      "\x1b[2;1H\xe6\x97\xa5", "\x1b[3;80H\xe6\x97\xa5"}},
    {"sgr16",
     {"\x1b[31mred\x1b[42mgreen\x1b[91;104mbright\x1b[0m \x1b[1mbold\x1b[22;3mitalic\x1b[23;4munder\x1b[24m",
      "\x1b[21mdouble\x1b[4:3mcurly\x1b[24;5mblink\x1b[25;7mrev\x1b[27;9mstrike\x1b[29;11mfont\x1b[10m plain",
      "\x1b[2;1H\x1b[1;7;33;45mall\x1b[39mdefault fg\x1b[49mdefault bg\x1b[m"}},
    {"sgr256", {"\x1b[38;5;196mA\x1b[48;5;17mB\x1b[38;5;3mC\x1b[48;5;255mD\x1b[38;5;232mE\x1b[0m"}},
    {"rgb", {"\x1b[38;2;1;2;3mA\x1b[48;2;250;128;0mB\x1b[38;2;240;240;240mC\x1b[48;2;0;0;0mD\x1b[m"}},
    {"clear",
     {lines(20, "line "), "\x1b[2J\x1b[Hafter", "\x1b[44m\x1b[5;1H\x1b[K\x1b[7;10H\x1b[1K\x1b[m",
      "\x1b[41m\x1b[J\x1b[m", "\x1b[H\x1b[2J",
      // Selective erase keeps the protected characters.
      "\x1b[1\"qkept\x1b[0\"q gone\r\nalso gone\x1b[?2J", "\x1b[1;1H\x1b[?K", "\x1b#8", "\x1b[2;3H\x1b[5X"}},
    {"scroll",
     {lines(100, "scrolled "), "\x1b[5;10r\x1b[10;1H" + lines(7, "region "), "\x1b[5;1H\x1bM\x1bM", "\x1b[r",
      "\x1b[3;1H\x1b[2L\x1b[8;1H\x1b[3M", "\x1b[12;5H\x1b[4@ins\x1b[13;2H\x1b[5P", "\x1b[43m\x1b[3S\x1b[2T\x1b[m",
      // Left and right margins: a scroll of part of the width.
      "\x1b[?69h\x1b[3;10r\x1b[5;20s\x1b[10;5H\n\n\n\x1b[4;7H\x1bM\x1b[2@\x1b[?69l\x1b[r"}},
    {"altscreen",
     {"primary text\r\n\x1b[32mgreen", "\x1b[?1049h\x1b[H\x1b[2Jfull-screen program\x1b[10;10H*", "\x1b[?1049l",
      "\x1b[?1047h\x1b[Hother", "\x1b[?1047l"}},
    {"cursor",
     {"\x1b[10;20Hat 10,20", "\x1b[?25l", "\x1b[5A\x1b[3Dmoved", "\x1b[?25h", "\x1b[24;80H", "\x1b[24;79Hxy",
      "\x1b"
      "7\x1b[1;1Hsaved\x1b"
      "8!"}},
    {"bottom right", {std::string(24 * 80 - 1, 'a') + "Z", "\x1b[1;80HQ", "\x1b[24;80H\xe6\x97\xa5"}},
};

class ChildScreenRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(ChildScreenRoundTrip, TheUsersTerminalShowsWhatTheChildDrew) {
    const int rows = 24, cols = 80;
    ChildScreen screen(rows, cols);
    Term child(rows, cols, true);      // the child's output taken directly
    Term terminal(rows, cols, false);  // the user's terminal, fed only render()
    bool first = true;
    for (const std::string& step : GetParam().steps) {
        screen.feed(step.data(), step.size());
        child.feed(step);
        // Read before render(), which clears the flag.
        const bool dirty = screen.dirty();
        const std::string frame = screen.render(first);
        // The first frame is exempt because a full render has to draw even when nothing was
        // changed.
        if (!dirty && !first) {
            EXPECT_EQ(frame, "") << "nothing changed, nothing drawn";
        }
        terminal.feed(frame);
        first = false;
        // Stops at the first difference, since later steps would start from a terminal that is
        // already wrong.
        ASSERT_TRUE(same_screen(child, terminal)) << "after step: " << step;
        EXPECT_FALSE(screen.dirty());
        // A second render with no input between must be empty, which shows that render() remembers
        // what it has already sent.
        EXPECT_EQ(screen.render(false), "");
    }
    // A terminal that knows nothing (after a pop-up) gets it all from one full render.
    Term fresh(rows, cols, false);
    // The terminal starts with stray text, a red pen and a hidden cursor. The full render may not
    // rely on any of these and must clear the text, set its own colours and show the cursor if the
    // child's is visible.
    fresh.feed("\x1b[31mjunk\x1b[?25l");
    fresh.feed(screen.render(true));
    EXPECT_TRUE(same_screen(child, fresh));
}

TEST_P(ChildScreenRoundTrip, SplitAnywhereTheOutputStillArrives) {
    // Byte by byte with a render after each: every intermediate frame is exact.
    const int rows = 24, cols = 80;
    ChildScreen screen(rows, cols);
    Term child(rows, cols, true), terminal(rows, cols, false);
    // The first frame is a full one, so that every later one can be a difference against a known
    // picture.
    terminal.feed(screen.render(true));
    for (const std::string& step : GetParam().steps)
        for (char ch : step) {
            // Escape sequences and UTF-8 characters are cut at every byte, so render() is called
            // while ChildScreen is still in the middle of parsing them. The screens are compared
            // after the last byte, when errors from any of the small frames have had time to add
            // up.
            screen.feed(&ch, 1);
            child.feed(std::string(1, ch));
            terminal.feed(screen.render(false));
        }
    EXPECT_TRUE(same_screen(child, terminal));
}

// Test names in GoogleTest may not contain spaces, so "bottom right" becomes bottom_right.
INSTANTIATE_TEST_SUITE_P(Cases, ChildScreenRoundTrip, ::testing::ValuesIn(kRoundTrips), [](const auto& info) {
    std::string n = info.param.name;
    for (char& c : n)
        if (c == ' ') c = '_';
    return n;
});

TEST(ChildScreen, AnIncrementalRenderDrawsOnlyWhatChanged) {
    ChildScreen screen(24, 80);
    std::string fill;
    // Each row is addressed by its own cursor move. Line breaks would also work on the way down,
    // but one after the last row would scroll the first row away.
    for (int r = 0; r < 24; ++r) fill += "\x1b[" + std::to_string(r + 1) + ";1H" + std::string(80, 'A');
    screen.feed(fill.data(), fill.size());
    const std::string all = screen.render(true);
    EXPECT_EQ(std::count(all.begin(), all.end(), 'A'), 24 * 80);

    const std::string change = "\x1b[12;40HB\x1b[20;1H";
    screen.feed(change.data(), change.size());
    const std::string frame = screen.render(false);
    // No A at all means that not even the rest of row 12 is sent again with the B.
    EXPECT_EQ(std::count(frame.begin(), frame.end(), 'A'), 0) << frame;
    EXPECT_EQ(std::count(frame.begin(), frame.end(), 'B'), 1) << frame;
    // Two cursor moves and the B take 8 + 1 + 7 = 16 bytes. The bound leaves some room for
    // attributes but not for a redrawn row.
    EXPECT_LT(frame.size(), 40u) << frame;

    // A cursor move alone is a move and nothing else.
    screen.feed("\x1b[5;5H", 6);
    EXPECT_TRUE(screen.dirty());
    EXPECT_EQ(screen.render(false), "\x1b[5;5H");
}

// The three parties change size together: the child's reference, ChildScreen and the user's
// terminal. Text is written before and after, so both the contents kept by the resize and the
// wrapping at the new width are compared.
TEST(ChildScreen, ResizeKeepsTheContentsAndRepaintsAll) {
    struct Size {
        int rows, cols;
        const char* before;  // what the child wrote first
    };
    const Size sizes[] = {
        {30, 100, ""},
        {10, 40, ""},
        {24, 132, ""},
        {10, 40, "\x1b[?1049h"},                      // in the alternate screen
        {12, 80, "\x1b[2J\x1b[H\x1b[1;5r\x1b[5;1H"},  // blank rows below the cursor go first
    };
    for (const Size& to : sizes) {
        ChildScreen screen(24, 80);
        Term child(24, 80, true), terminal(24, 80, false);
        // 30 lines and a last word overflow the 24 rows, so the resize starts from a screen that
        // has already scrolled, with a coloured pen in use.
        const std::string text = to.before + lines(30, "before resize ") + "\x1b[33mlast";
        screen.feed(text.data(), text.size());
        child.feed(text);
        terminal.feed(screen.render(true));

        screen.resize(to.rows, to.cols);
        child.resize(to.rows, to.cols);
        terminal.resize(to.rows, to.cols);
        EXPECT_EQ(screen.rows(), to.rows);
        EXPECT_EQ(screen.cols(), to.cols);
        EXPECT_TRUE(screen.dirty());
        // Even a render that was not asked to be full has to clear and redraw here. The user's
        // terminal rearranges its own contents when resized, so a difference against the previous
        // frame would be drawn over an unknown picture.
        const std::string frame = screen.render(false);
        EXPECT_NE(frame.find("\x1b[2J"), std::string::npos) << "the whole terminal is repainted";
        terminal.feed(frame);
        EXPECT_TRUE(same_screen(child, terminal)) << to.rows << "x" << to.cols;

        // The line is longer than the new width: at 40 columns it has 13 + 45 = 58 characters, so
        // 18 of them go to the next row. A width left over from before the resize would wrap
        // elsewhere.
        const std::string more = "\r\nafter resize " + std::string(size_t(to.cols) + 5, '#');
        screen.feed(more.data(), more.size());
        child.feed(more);
        terminal.feed(screen.render(false));
        EXPECT_TRUE(same_screen(child, terminal)) << to.rows << "x" << to.cols;
    }
}

TEST(ChildScreen, AnswersQueriesRingsTheBell) {
    ChildScreen screen(24, 80);
    // Moves the cursor to row 5, column 10, then asks for its position; the reply carries the same
    // two numbers.
    const std::string q = "\x1b[5;10H\x1b[6n";
    screen.feed(q.data(), q.size());
    EXPECT_EQ(screen.take_replies(), "\x1b[5;10R");
    // Taking the replies also empties them, so none is sent to the child twice.
    EXPECT_EQ(screen.take_replies(), "");
    screen.feed("\x1b[c", 3);
    // The exact device attributes are left open. The reply's length is used below as the unit for
    // counting whole answers.
    const std::string da = screen.take_replies();
    EXPECT_EQ(da.rfind("\x1b[?", 0), 0u) << da;
    EXPECT_EQ(da.back(), 'c');

    // A child that never reads its answers: they stop at a bound, whole.
    std::string many;
    for (int i = 0; i < 20000; ++i) many += "\x1b[c";
    screen.feed(many.data(), many.size());
    const std::string kept = screen.take_replies();
    EXPECT_GT(kept.size(), 60000u);
    EXPECT_LE(kept.size(), 65536u);
    // A remainder would mean that an answer was cut off at the bound, and the child would later
    // read half an escape sequence. The next check compares the last answer kept with a complete
    // one.
    EXPECT_EQ(kept.size() % da.size(), 0u);
    EXPECT_EQ(kept.substr(kept.size() - da.size()), da);

    EXPECT_FALSE(screen.take_bell());
    screen.feed("ding\a", 5);
    EXPECT_TRUE(screen.take_bell());
    // take_bell() clears the flag, so one BEL is reported once.
    EXPECT_FALSE(screen.take_bell());
    // No title has been set on this screen. That matters because the sequence for a title ends in
    // a BEL of its own.
    EXPECT_EQ(screen.render(true).find('\a'), std::string::npos) << "the bell is the caller's to ring";
}

TEST(ChildScreen, RenderCarriesModesTitleAndCursorShapeAndReleaseUndoesThem) {
    ChildScreen screen(24, 80);
    // Gets the first full frame out of the way, so that the next one holds just the effects of the
    // modes set below.
    screen.render(true);
    const std::string set = "\x1b[?1h\x1b=\x1b[?1000;1006h\x1b[?2004h\x1b]2;my title\a\x1b[5 q\x1b[?5h";
    screen.feed(set.data(), set.size());
    const std::string frame = screen.render(false);
    // Modes that the child set in one sequence, such as 1000 and 1006, are expected as separate
    // sequences in the frame. The failure message starts at want + 1 to leave out the ESC, which
    // would upset the terminal showing it.
    for (const char* want : {"\x1b[?1h", "\x1b=", "\x1b[?1000h", "\x1b[?1006h", "\x1b[?2004h", "\x1b]2;my title\a",
                             "\x1b[5 q", "\x1b[?5h"})
        EXPECT_NE(frame.find(want), std::string::npos) << "missing " << (want + 1) << " in " << frame;
    EXPECT_EQ(screen.render(false), "");

    // A full render says them all again (the pop-up's display came between).
    const std::string full = screen.render(true);
    for (const char* want : {"\x1b[?1h", "\x1b=", "\x1b[?1000h", "\x1b]2;my title\a", "\x1b[5 q"})
        EXPECT_NE(full.find(want), std::string::npos) << "missing " << (want + 1) << " in full render";

    screen.feed("\x1b[?1000l", 8);
    const std::string off = screen.render(false);
    EXPECT_NE(off.find("\x1b[?1000l"), std::string::npos);
    EXPECT_EQ(off.find("\x1b[?1h"), std::string::npos) << "unchanged modes are not repeated";

    // A title longer than the bound is cut between characters.
    std::string long_title = "\x1b]2;";
    // The single x puts the two-byte characters at odd offsets, so a cut at 1024 bytes would fall
    // inside one of them.
    long_title += "x";
    for (int i = 0; i < 600; ++i) long_title += "\xc3\xa9";
    long_title += "\a";
    screen.feed(long_title.data(), long_title.size());
    const std::string titled = screen.render(false);
    const size_t at = titled.find("\x1b]2;");
    ASSERT_NE(at, std::string::npos);
    const size_t end = titled.find('\a', at);
    ASSERT_NE(end, std::string::npos);
    // The 4 bytes taken off are the introducer ESC ] 2 ; and the rest is the title. 1 + 511 * 2 =
    // 1023 bytes fit, and one more character would make 1025.
    EXPECT_EQ(end - at - 4, 1023u);
    EXPECT_EQ(uint8_t(titled[end - 1]), 0xA9) << "ends on a whole character";

    // A full reset of the child gives the user's terminal its own cursor back.
    screen.feed(
        "\x1b"
        "c",
        2);
    // The reset has to reach the user's terminal as separate steps, the cursor shape going back to
    // 0 and each mode being turned off.
    const std::string reset = screen.render(false);
    EXPECT_NE(reset.find("\x1b[0 q"), std::string::npos) << reset;
    EXPECT_NE(reset.find("\x1b[?1l"), std::string::npos) << reset;
    // Turns several modes on again so that release() has something to undo. Click reporting, 1000,
    // stays off, and the last check relies on that.
    const std::string again = "\x1b[?1h\x1b=\x1b[?1006h\x1b[?2004h\x1b[5 q\x1b[?5h";
    screen.feed(again.data(), again.size());
    // The frame itself is not needed; rendering it marks these modes as sent to the user's
    // terminal.
    screen.render(false);

    const std::string back = screen.release();
    for (const char* want : {"\x1b[?1l", "\x1b>", "\x1b[?1006l", "\x1b[?2004l", "\x1b[0 q", "\x1b[?5l", "\x1b[?25h"})
        EXPECT_NE(back.find(want), std::string::npos) << "missing " << (want + 1) << " in release";
    EXPECT_EQ(back.find("\x1b[?1000l"), std::string::npos) << "already off";
}

// ChildModes is used by itself here. It reads the raw output and keeps a set of mode bits and a
// cursor style; a sequence that is malformed or not meant for it must leave both unchanged.
TEST(ChildModes, FollowsTheModeSequencesHoweverSplit) {
    using namespace pc::host;
    struct Case {
        const char* output;
        uint32_t modes;
    };
    const Case cases[] = {
        {"\x1b[?1h", kModeCursorKeys},
        {"\x1b[?1h\x1b[?1l", 0},
        {"\x1b=", kModeKeypad},
        {"\x1b=\x1b>", 0},
        {"\x1b[?66h", kModeKeypad},
        {"\x1b[?1000;1002;1006h", kModeMouseClick | kModeMouseDrag | kModeMouseSgr},
        {"\x1b[?9h\x1b[?1003h\x1b[?1004h\x1b[?1005h\x1b[?1015h\x1b[?2004h",
         kModeMouseX10 | kModeMouseMove | kModeFocus | kModeMouseUtf8 | kModeMouseUrxvt | kModeBracketedPaste},
        {"\x1b[?1h\x1b=\x1b[?2004h\x1b"
         "c",
         0},                                                       // full reset
        {"\x1b[?1h\x1b=\x1b[?2004h\x1b[!p", kModeBracketedPaste},  // soft reset
        {"\x1b[1h\x1b[>1h\x1b[?1$p", 0},                           // not private modes
        {"\x1b(=\x1b#8", 0},                                       // charset and alignment, not keypad
        {"\x1b]2;title\x07\x1b[?1h", kModeCursorKeys},             // after a title
        {"\x1b]2;ti\x1b[?1h", kModeCursorKeys},                    // ESC ends a string
        {"\x1b[?1\x18h\x1b[?2004h", kModeBracketedPaste},          // CAN abandons a sequence
        {"\x1b[?1;x2004h", 0},                                     // not a list of numbers
        {"\x1b[?1000000000000000000001h", 0},                      // too long a number
    };
    for (const Case& c : cases) {
        const std::string s = c.output;
        // Both ends are included, so an output of n bytes is tried in n + 1 ways, two of them with
        // an empty part. A new ChildModes each time keeps one split from affecting the next.
        for (size_t split = 0; split <= s.size(); ++split) {
            ChildModes m;
            m.feed(s.data(), split);
            m.feed(s.data() + split, s.size() - split);
            ASSERT_EQ(m.modes(), c.modes) << "output " << (s.c_str() + 1) << " split at " << split;
        }
    }
    struct Style {
        const char* output;
        int style;
    };
    // Styles run from 0 to 6. A larger number, such as 7 or 12, is ignored and the earlier style
    // stays; a missing number counts as 0. A full reset returns to 0, while a soft reset keeps the
    // style. Without the space before the q it is another sequence.
    const Style styles[] = {
        {"\x1b[5 q", 5},
        {"\x1b[2 q\x1b[ q", 0},
        {"\x1b[4 q\x1b"
         "c",
         0},
        {"\x1b[6 q\x1b[!p", 6},
        {"\x1b[3 q\x1b[7 q", 3},
        {"\x1b[1 q\x1b[12 q", 1},
        {"\x1b[5q", 0},  // not DECSCUSR
    };
    for (const Style& c : styles) {
        const std::string s = c.output;
        for (size_t split = 0; split <= s.size(); ++split) {
            ChildModes m;
            m.feed(s.data(), split);
            m.feed(s.data() + split, s.size() - split);
            ASSERT_EQ(m.cursor_style(), c.style) << "output " << (s.c_str() + 1) << " split at " << split;
        }
    }
    // transition() takes the modes in force and the modes wanted, and gives sequences for the bits
    // that differ. In the second line the mouse bit is in both sets, so just the cursor keys are
    // turned off.
    EXPECT_EQ(ChildModes::transition(0, kModeCursorKeys | kModeKeypad), "\x1b[?1h\x1b=");
    EXPECT_EQ(ChildModes::transition(kModeCursorKeys | kModeMouseSgr, kModeMouseSgr), "\x1b[?1l");
    EXPECT_EQ(ChildModes::transition(kModeKeypad, 0), "\x1b>");
    EXPECT_EQ(ChildModes::transition(kModeFocus, kModeFocus), "");
}

TEST(ChildScreen, MirrorShowsTheTopLeftInCp437AndPcAttributes) {
    struct Case {
        const char* output;  // fed at the top-left of a clear screen
        int row, col;
        uint8_t ch, attr;
    };
    // In an attribute the low four bits are the foreground, the next three the background and the
    // top bit is blink. ANSI and PC numbers swap red and blue: for 33;46, yellow 3 becomes 6 and
    // cyan 6 becomes 3, giving 0x36. Reverse is applied before the background loses its intensity,
    // so bright blue 9 moved to the background becomes 1 and the result is 0x10. Row and column
    // count from 0, while the escape sequences count from 1.
    const Case cases[] = {
        {"A", 0, 0, 'A', 0x07},
        {"\xc3\xa9", 0, 0, 0x82, 0x07},      // é
        {"\xe2\x95\x94", 0, 0, 0xC9, 0x07},  // ╔
        {"\xe2\x98\xba", 0, 0, 0x01, 0x07},  // ☺, a PC picture
        {"\xc2\xa0", 0, 0, 0xFF, 0x07},      // no-break space
        {"\xe2\x82\xac", 0, 0, '?', 0x07},   // € has no glyph
        {"\xe6\x97\xa5", 0, 0, '?', 0x07},   // wide
        {"\xe6\x97\xa5", 0, 1, ' ', 0x07},   // its right half
        {"e\xcc\x81", 0, 0, 'e', 0x07},      // combining mark dropped
        {"\x1b[31mx", 0, 0, 'x', 0x04},      // ANSI red is PC 4
        {"\x1b[34mx", 0, 0, 'x', 0x01},      // ANSI blue is PC 1
        {"\x1b[33;46mx", 0, 0, 'x', 0x36},   // yellow (brown) on cyan
        {"\x1b[44mx", 0, 0, 'x', 0x17},
        {"\x1b[1;32mx", 0, 0, 'x', 0x0A},  // bold brightens
        {"\x1b[91mx", 0, 0, 'x', 0x0C},
        {"\x1b[103mx", 0, 0, 'x', 0x67},     // a bright background loses its intensity
        {"\x1b[7mx", 0, 0, 'x', 0x70},       // reverse swaps
        {"\x1b[1;7;34mx", 0, 0, 'x', 0x10},  // bright blue, then swapped
        {"\x1b[7;103mx", 0, 0, 'x', 0x7E},   // a bright background becomes a bright foreground
        {"\x1b[5mx", 0, 0, 'x', 0x87},       // blink
        {"\x1b[?5hx", 0, 0, 'x', 0x70},      // the whole screen reversed
        {"\x1b[?5h\x1b[7mx", 0, 0, 'x', 0x07},
        {"\x1b[4;3;9mx", 0, 0, 'x', 0x07},     // no PC form
        {"\x1b[38;5;196mx", 0, 0, 'x', 0x04},  // 255,0,0 nearest to 170,0,0
        {"\x1b[38;5;231mx", 0, 0, 'x', 0x0F},
        {"\x1b[38;5;2mx", 0, 0, 'x', 0x02},
        {"\x1b[48;5;250mx", 0, 0, 'x', 0x77},  // grey 188 nearest to 170
        {"\x1b[38;5;21mx", 0, 0, 'x', 0x01},   // 0,0,255 nearest to 0,0,170
        {"\x1b[38;2;255;255;0mx", 0, 0, 'x', 0x0E},
        {"\x1b[38;2;200;100;10mx", 0, 0, 'x', 0x06},  // nearest 170,85,0
        {"\x1b[48;2;0;0;170mx", 0, 0, 'x', 0x17},
        {"\x1b[44m\x1b[2J", 12, 40, ' ', 0x17},  // erased in a colour
        {"\x1b[25;80HZ", 24, 79, 'Z', 0x07},     // the last cell mirrored
        {"\x1b[26;1HZ", 24, 0, ' ', 0x07},       // below the mirror's rows
    };
    for (const Case& c : cases) {
        // The screen is larger than the mirror in both directions, so a Z written in row 26 exists
        // on the screen but may not show up in the copy.
        ChildScreen screen(30, 100);
        screen.feed(c.output, std::string(c.output).size());
        MirrorCell m[25][80];
        screen.mirror(m);
        EXPECT_EQ(m[c.row][c.col].ch, c.ch) << (c.output[0] == 0x1b ? c.output + 1 : c.output);
        EXPECT_EQ(m[c.row][c.col].attr, c.attr) << (c.output[0] == 0x1b ? c.output + 1 : c.output);
    }
}

TEST(ChildScreen, MirrorOfASmallScreenIsBlankOutsideIt) {
    ChildScreen screen(10, 40);
    const std::string fill = "\x1b[44m\x1b[2J\x1b[10;40HZ";
    screen.feed(fill.data(), fill.size());
    MirrorCell m[25][80];
    screen.mirror(m);
    EXPECT_EQ(m[9][39].ch, 'Z');
    EXPECT_EQ(m[9][39].attr, 0x17);
    EXPECT_EQ(m[0][0].attr, 0x17);
    // Cells beyond the small screen have to be plain light grey on black, not the blue that the
    // child erased with. This also shows that mirror() fills the whole array, which starts
    // uninitialised.
    for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 80; ++c)
            if (r >= 10 || c >= 40) {
                ASSERT_EQ(m[r][c].ch, ' ') << r << "," << c;
                ASSERT_EQ(m[r][c].attr, 0x07) << r << "," << c;
            }
}

TEST(ChildScreen, MirrorTakesEveryCp437GlyphBack) {
    // Each code's glyph, written by the child, comes back as that code (0 and
    // the blank both as a blank).
    for (int code = 1; code < 256; ++code) {
        // A new screen for each code puts its glyph at the top left. Codes below 32 are sent as
        // their Unicode pictures, such as ☺ for 1, so the terminal does not act on them as control
        // characters.
        ChildScreen screen(25, 80);
        std::string utf8;
        pc::host::append_utf8(uint32_t(pc::host::kCp437[code]), utf8);
        screen.feed(utf8.data(), utf8.size());
        MirrorCell m[25][80];
        screen.mirror(m);
        ASSERT_EQ(m[0][0].ch, code) << "code " << code;
    }
}

TEST(ChildColours, NearestPcColourAndThePalette) {
    using pc::host::nearest_pc_colour;
    for (uint8_t pc = 0; pc < 16; ++pc) {
        // Each of the 16 ANSI palette entries maps back to its own PC colour.
        uint8_t r, g, b;
        pc::host::palette_rgb(pc::host::pc_to_ansi_colour(pc), r, g, b);
        EXPECT_EQ(nearest_pc_colour(r, g, b), pc);
    }
    uint8_t r, g, b;
    // Entries from 16 on form a 6 by 6 by 6 cube with red counting in steps of 36, so 16 is black
    // and 16 + 5 * 36 = 196 is full red. The greys start at 232 with 8 and rise by 10, which makes
    // 244 equal to 8 + 12 * 10 = 128.
    pc::host::palette_rgb(16, r, g, b);
    EXPECT_EQ(r + g + b, 0);
    pc::host::palette_rgb(196, r, g, b);
    EXPECT_EQ(r, 255);
    EXPECT_EQ(g, 0);
    EXPECT_EQ(b, 0);
    pc::host::palette_rgb(244, r, g, b);
    EXPECT_EQ(r, 128);
    EXPECT_EQ(g, 128);
    // A close call: 128 is 42 away from light grey at 170 and 43 away from dark grey at 85, so
    // colour 7 wins. For 100 below the distances are 70 and 15, which gives 8.
    EXPECT_EQ(nearest_pc_colour(128, 128, 128), 7);
    EXPECT_EQ(nearest_pc_colour(0, 0, 255), 1);
    EXPECT_EQ(nearest_pc_colour(100, 100, 100), 8);
    EXPECT_EQ(nearest_pc_colour(200, 100, 10), 6);
}

}  // namespace
