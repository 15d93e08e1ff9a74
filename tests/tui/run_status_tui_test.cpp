// A real transfer run's status display in a real terminal: the sending copy of
// molvane runs in a tmux pane on a private socket, the receiving copy in console
// mode beside it, both over the cable simulator. capture-pane -e gives the
// characters and colours the user sees while the file moves, at the end-of-run
// prompt and after the program has given the terminal back.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "support/e2e_support.h"
#include "support/shell.h"
#include "support/status_layout.h"

namespace {

using mvtest::quote;
using mvtest::run;

// SGR colour numbers as tmux reports them.
constexpr int kDefaultFg = 39, kDefaultBg = 49;
constexpr int kBlack = 30, kBlue = 34, kCyan = 36, kLightRed = 91, kLightBlue = 94, kWhite = 97;
constexpr int kBlackBg = 40, kCyanBg = 46, kLightGreyBg = 47;

struct Cell {
    std::string ch = " ";  // one UTF-8 character
    int fg = kDefaultFg, bg = kDefaultBg;
    bool operator==(const Cell&) const = default;
};
using Screen = std::vector<std::vector<Cell>>;  // 25 rows of 80 cells

void apply_sgr(const std::string& params, Cell& pen) {
    std::vector<int> p;
    std::istringstream in(params);
    for (std::string item; std::getline(in, item, ';');) p.push_back(item.empty() ? 0 : std::stoi(item));
    if (p.empty()) p.push_back(0);
    for (size_t i = 0; i < p.size(); ++i) {
        const int v = p[i];
        if (v == 0) {
            pen.fg = kDefaultFg, pen.bg = kDefaultBg;
        } else if ((v >= 30 && v <= 37) || (v >= 90 && v <= 97) || v == kDefaultFg) {
            pen.fg = v;
        } else if ((v >= 40 && v <= 47) || (v >= 100 && v <= 107) || v == kDefaultBg) {
            pen.bg = v;
        } else if (v == 38 || v == 48) {
            // An extended colour is none of the sixteen the display uses.
            (v == 38 ? pen.fg : pen.bg) = -1;
            i += (i + 1 < p.size() && p[i + 1] == 5) ? 2 : 4;
        }
    }
}

// capture-pane -e text into cells. tmux writes an attribute change only where
// it happens, also across line ends, so the pen carries from row to row.
Screen parse_capture(const std::string& text) {
    Screen screen(25, std::vector<Cell>(80));
    Cell pen;
    size_t row = 0, col = 0;
    for (size_t i = 0; i < text.size() && row < screen.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            ++row, col = 0, ++i;
        } else if (c == 0x1b && i + 1 < text.size() && text[i + 1] == '[') {
            size_t end = text.find_first_of("ABCDEFGHJKSTfhlmnsu", i + 2);
            if (end == std::string::npos) break;
            if (text[end] == 'm') apply_sgr(text.substr(i + 2, end - i - 2), pen);
            i = end + 1;
        } else {
            size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
            if (col < 80) {
                Cell cell = pen;
                cell.ch = text.substr(i, len);
                screen[row][col++] = cell;
            }
            i += len;
        }
    }
    return screen;
}

std::string text_at(const Screen& s, int row, int col, int width) {
    std::string t;
    for (int c = col; c < col + width && c < 80; ++c) t += s[size_t(row)][size_t(c)].ch;
    return t;
}

std::string row_text(const Screen& s, int row) {
    std::string t = text_at(s, row, 0, 80);
    while (!t.empty() && t.back() == ' ') t.pop_back();
    return t;
}

class Tmux {
  public:
    Tmux() : socket_("molvane-run-" + std::to_string(getpid())) {}
    ~Tmux() { tmux("kill-server"); }
    std::string tmux(const std::string& args) const {
        return run("tmux -L " + socket_ + " -f /dev/null " + args + " 2>/dev/null");
    }
    void start(const std::string& dir, const std::string& shell_command) const {
        tmux("new-session -d -x 80 -y 25 -s run -c " + quote(dir) + " " + quote(shell_command) +
             " \\; set -g escape-time 0");
    }
    Screen capture() const { return parse_capture(tmux("capture-pane -p -e -N -t run")); }
    std::string pane(const std::string& format) const {
        std::string v = tmux("display-message -p -t run " + quote(format));
        while (!v.empty() && v.back() == '\n') v.pop_back();
        return v;
    }
    // Waits (bounded) until `done` holds for the pane; returns the screen it held for.
    bool wait_for(const std::function<bool(const Screen&)>& done, Screen& seen, int timeout_ms = 60000) const {
        for (int waited = 0;; waited += 50) {
            seen = capture();
            if (done(seen)) return true;
            if (waited >= timeout_ms) return false;
            poll(nullptr, 0, 50);
        }
    }

  private:
    std::string socket_;
};

struct Span {
    int row, col, width;
};

bool inside(const std::vector<Span>& spans, int row, int col) {
    for (const auto& s : spans)
        if (s.row == row && col >= s.col && col < s.col + s.width) return true;
    return false;
}

// The percentage is two wide; "100" runs on over the template's "%".
const Span kFile{7, 11, 12}, kTotal{7, 39, 7}, kLeft{7, 60, 7}, kHead{7, 75, 2}, kPercent{9, 39, 3};
const Span kPacket{11, 2, 44}, kBlock{11, 60, 4}, kErrors{11, 76, 2}, kMessage{13, 2, 64}, kTime{13, 69, 5};
const Span kRate{15, 26, 19}, kPortLine{15, 48, 22}, kSize{17, 8, 10}, kRecovery{17, 36, 3}, kNoise{17, 64, 6};
const Span kBar{9, 2, 76}, kScroll{20, 2, 76};
// Every place a figure, text or the bar may be written over the template.
const std::vector<Span> kWritten = {kFile, kTotal, kLeft,     kHead, kPercent,  kPacket, kBlock, kErrors, kMessage,
                                    kTime, kRate,  kPortLine, kSize, kRecovery, kNoise,  kBar,   kScroll};

// Rows 0..21 against the template with `fields` written into it; cells in
// `moving` (figures that change while the file moves) are left out.
void expect_box(const Screen& shown, const std::vector<std::pair<Span, std::string>>& fields,
                const std::vector<Span>& moving, const char* when) {
    auto box = mvtest::expected_box();
    for (const auto& [at, text] : fields) box[size_t(at.row)].replace(size_t(at.col), text.size(), text);
    for (int r = 0; r <= 21; ++r) {
        std::string want, got;
        for (int c = 0; c < 80; ++c) {
            const bool skip = inside(moving, r, c);
            want += skip ? "~" : mvtest::cp437_utf8(static_cast<unsigned char>(box[size_t(r)][size_t(c)]));
            got += skip ? "~" : shown[size_t(r)][size_t(c)].ch;
        }
        EXPECT_EQ(got, want) << when << ", row " << r;
    }
}

// Every cell of the frame and the labels (what the empty template holds, apart
// from the cells that fields and the bar cover) is black on cyan.
void expect_template_colours(const Screen& shown, const char* when) {
    const auto box = mvtest::expected_box();
    int wrong = 0;
    for (int r = 0; r <= 21; ++r)
        for (int c = 0; c < 80; ++c) {
            if (box[size_t(r)][size_t(c)] == ' ' || inside(kWritten, r, c)) continue;
            const Cell& cell = shown[size_t(r)][size_t(c)];
            if ((cell.fg != kBlack || cell.bg != kCyanBg) && wrong++ < 5)
                ADD_FAILURE() << when << ": cell " << r << "," << c << " '" << cell.ch << "' is " << cell.fg << "/"
                              << cell.bg;
        }
}

void expect_colour(const Screen& shown, Span at, int fg, int bg, const char* what) {
    for (int c = at.col; c < at.col + at.width; ++c) {
        const Cell& cell = shown[size_t(at.row)][size_t(c)];
        EXPECT_EQ(cell.fg, fg) << what << " at " << at.row << "," << c;
        EXPECT_EQ(cell.bg, bg) << what << " at " << at.row << "," << c;
    }
}

bool is_number(const std::string& field) {
    const size_t end = field.find_last_not_of(' ');
    if (end == std::string::npos) return false;
    for (size_t i = 0; i <= end; ++i)
        if (field[i] < '0' || field[i] > '9') return false;
    return true;
}

TEST(RunStatusInTerminal, ShowsTheTransferAndGivesTheTerminalBack) {
    if (run("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
    const std::string molvane = mvtest::bin("molvane");
    ASSERT_EQ(access(molvane.c_str(), X_OK), 0) << molvane;

    mvtest::TempDir tx, rx;
    const std::string data = mvtest::text_data(6000);
    mvtest::write_file(tx.file("NOTES.TXT"), data);
    mvtest::Cable cable({"--bps", "9600"});
    ASSERT_FALSE(cable.a.empty()) << "the cable simulator gave no line";
    auto receiver = mvtest::start(rx.path(), cable.b, {"/p=1/b=9600/rx/bios"});

    // The shell shows a marker, waits for Enter, runs the sender (its exit status
    // into a file, so nothing more reaches the pane), then waits again. "/pause"
    // keeps the end-of-run prompt up until a key comes.
    Tmux t;
    t.start(tx.path(), "echo BEFORE-RUN-MARK; read go; LANG=C.UTF-8 MOLVANE_COM1=" + quote(cable.a + ",clocal") + " " +
                           quote(molvane) + " /p=1/b=9600/tx/pause NOTES.TXT; echo $? > " + quote(tx.file("status")) +
                           "; read done");
    Screen before;
    ASSERT_TRUE(t.wait_for([](const Screen& s) { return row_text(s, 0) == "BEFORE-RUN-MARK"; }, before))
        << "the shell in the pane did not start";
    ASSERT_EQ(t.pane("#{cursor_x},#{cursor_y}"), "0,1");
    t.tmux("send-keys -t run Enter");

    // While the file moves: the template, the file's figures, the port and the
    // settings; what changes from block to block is left out.
    Screen moving;
    ASSERT_TRUE(t.wait_for(
        [](const Screen& s) {
            return text_at(s, 7, 11, 12) == "NOTES.TXT   " && text_at(s, 15, 48, 16) == "TX: COM1 9600bps";
        },
        moving))
        << "the file never showed on the status screen";
    EXPECT_EQ(t.pane("#{alternate_on} #{cursor_flag}"), "1 0") << "full screen, cursor hidden";
    expect_box(moving,
               {{kFile, "NOTES.TXT   "},
                {kTotal, "6000   "},
                {kHead, "16"},
                {kPortLine, "TX: COM1 9600bps      "},
                {kSize, "calculated"},
                {kRecovery, "on "},
                {kNoise, "auto  "}},
               {kLeft, kPercent, kPacket, kBlock, kErrors, kMessage, kTime, kRate, kScroll}, "during the transfer");
    EXPECT_TRUE(is_number(text_at(moving, 7, 60, 7)) || text_at(moving, 7, 60, 7) == "       ")
        << text_at(moving, 7, 60, 7);
    expect_template_colours(moving, "during the transfer");
    expect_colour(moving, kFile, kWhite, kCyanBg, "file name");
    expect_colour(moving, kTotal, kWhite, kCyanBg, "bytes total");
    expect_colour(moving, kSize, kLightBlue, kCyanBg, "block-size mode");
    expect_colour(moving, kRecovery, kLightBlue, kCyanBg, "recovery");
    expect_colour(moving, kNoise, kLightBlue, kCyanBg, "expected noise");

    // The end-of-run prompt: every figure is final now.
    Screen done;
    ASSERT_TRUE(t.wait_for([](const Screen& s) { return text_at(s, 15, 48, 10) == "Hit-me ..."; }, done))
        << "the run did not reach its end-of-run prompt";
    expect_box(done,
               {{kFile, "NOTES.TXT   "},
                {kTotal, "6000   "},
                {kLeft, "0      "},
                {kHead, "16"},
                {kPercent, "100"},
                {kErrors, "0 "},
                {kMessage, "Normal end"},
                {kTime, "00.00"},
                {kPortLine, "Hit-me ...            "},
                {kSize, "calculated"},
                {kRecovery, "on "},
                {kNoise, "auto  "}},
               {kPacket, kBlock, kRate, kScroll}, "at the end-of-run prompt");
    EXPECT_EQ(text_at(done, 11, 2, 9), "Rx: b_ack") << "the last packet is the receiver's answer";
    EXPECT_TRUE(is_number(text_at(done, 11, 60, 4))) << text_at(done, 11, 60, 4);
    const std::string rate = text_at(done, 15, 26, 19);
    const size_t unit = rate.find(" bps");
    ASSERT_NE(unit, std::string::npos) << rate;
    EXPECT_TRUE(is_number(rate.substr(0, unit))) << rate;
    expect_template_colours(done, "at the end-of-run prompt");
    // The whole bar is filled, blue on light grey, with the percentage over it.
    expect_colour(done, {9, 2, 37}, kBlue, kLightGreyBg, "filled bar");
    expect_colour(done, kPercent, kWhite, kCyanBg, "percentage");
    expect_colour(done, {9, 42, 36}, kBlue, kLightGreyBg, "filled bar");
    expect_colour(done, kErrors, kLightRed, kCyanBg, "error count");
    expect_colour(done, {13, 2, 10}, kWhite, kCyanBg, "end message");
    // The moving line: cyan on black inside the frame, the frame's bars around it.
    expect_colour(done, kScroll, kCyan, kBlackBg, "scrolling line");
    EXPECT_NE(text_at(done, 20, 2, 76), std::string(76, ' ')) << "the scrolling line is empty";

    // A key ends the alarm; the pane shows what it showed before the run.
    t.tmux("send-keys -t run x");
    Screen after;
    EXPECT_TRUE(t.wait_for([&](const Screen& s) { return t.pane("#{alternate_on}") == "0" && s == before; }, after))
        << "the pane does not show what it showed before";
    for (int r = 0; r < 25; ++r) EXPECT_EQ(row_text(after, r), row_text(before, r)) << "row " << r;
    EXPECT_EQ(row_text(after, 0), "BEFORE-RUN-MARK");
    // The cursor is back where the shell left it (below the line the Enter ended) and shown.
    EXPECT_EQ(t.pane("#{cursor_x},#{cursor_y} #{cursor_flag}"), "0,2 1");

    EXPECT_EQ(receiver.wait(), 0) << receiver.output();
    std::string status;
    Screen ignored;
    EXPECT_TRUE(t.wait_for([&](const Screen&) { return !(status = mvtest::read_file(tx.file("status"))).empty(); },
                           ignored, 10000));
    EXPECT_EQ(status, "0\n") << "sender's exit status";
    EXPECT_EQ(mvtest::read_file(rx.file("NOTES.TXT")), data);
    EXPECT_FALSE(mvtest::file_exists(rx.file("NOTES.BAD")));
}

}  // namespace
