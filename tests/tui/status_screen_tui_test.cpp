// The status screen in a real terminal: tmux on a private socket runs the
// screen probe; capture-pane shows what the user sees.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "resident/scroll.h"
#include "support/shell.h"
#include "support/status_layout.h"

namespace {

using mvtest::quote;
using mvtest::run;

void pause_ms(int ms) { poll(nullptr, 0, ms); }

class Tmux {
  public:
    Tmux() : socket_("molvane-screen-" + std::to_string(getpid())) {}
    ~Tmux() { tmux("kill-server"); }
    std::string tmux(const std::string& args) const {
        return run("tmux -L " + socket_ + " -f /dev/null " + args + " 2>/dev/null");
    }
    void start(const std::string& shell_command) const {
        tmux("new-session -d -x 80 -y 25 -s probe \"" + shell_command + "\" \\; set -g escape-time 0");
    }
    std::vector<std::string> capture(bool colours = false) const {
        std::istringstream in(tmux(std::string("capture-pane -p -N") + (colours ? " -e" : "") + " -t probe"));
        std::vector<std::string> rows;
        for (std::string line; std::getline(in, line);) rows.push_back(line);
        rows.resize(25);
        return rows;
    }
    // Waits (bounded) until `done` holds for the pane's rows.
    template <class Pred>
    bool wait_for(Pred done, int timeout_ms = 15000) const {
        for (int waited = 0; waited < timeout_ms; waited += 50) {
            if (done(capture())) return true;
            pause_ms(50);
        }
        return done(capture());
    }

  private:
    std::string socket_;
};

// Capture lines lose their trailing blanks; compare them padded to the width.
std::string padded(const std::string& utf8_row, const std::string& want) {
    std::string r = utf8_row;
    while (r.size() < want.size() && want.compare(0, r.size(), r) == 0) r += ' ';
    return r;
}

std::string rtrim(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

TEST(StatusScreenInTerminal, ShowsTheTemplateAndGivesThePaneBack) {
    if (run("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
    const std::string probe = std::string(MOLVANE_BIN_DIR) + "/tools/screen_probe";
    ASSERT_EQ(access(probe.c_str(), X_OK), 0) << probe;

    Tmux t;
    // The pane shows two lines, waits for Enter, runs the probe, then waits again.
    t.start("printf 'first line before\\\\nsecond line before\\\\n'; read a; LANG=C.UTF-8 " + probe + "; read b");
    ASSERT_TRUE(t.wait_for([](const auto& rows) { return rows[1] == "second line before"; }));
    const std::vector<std::string> before = t.capture();

    t.tmux("send-keys -t probe Enter");
    // The probe's message is the last thing it writes before waiting for a key.
    ASSERT_TRUE(t.wait_for([](const auto& rows) { return rows[13].find("Press a key to end") != std::string::npos; }))
        << "the status screen did not appear";
    const std::vector<std::string> shown = t.capture();

    // Template and frame, with the fields the probe fills.
    auto box = mvtest::expected_box();
    auto field = [&](int row, int col, const std::string& text) {
        box[size_t(row)].replace(size_t(col), text.size(), text);
    };
    field(7, 11, "PROBE.DAT   ");
    field(7, 39, "123456 ");
    field(7, 60, "23456  ");
    field(7, 75, "16");
    field(11, 60, "64  ");
    field(11, 76, "3 ");
    field(13, 2, "Press a key to end");
    field(15, 48, "TX: COM1 9600bps");
    field(17, 8, "calculated");
    field(17, 36, "on ");
    field(17, 64, "medium");
    for (int r = 0; r <= 21; ++r) {
        if (r == 20) continue;  // the moving line, checked below
        const std::string want = mvtest::cp437_utf8(box[size_t(r)]);
        EXPECT_EQ(padded(shown[size_t(r)], want), want) << "row " << r;
    }
    // Colours as tmux reports them: black on cyan for the frame and template,
    // then bright white, light red, yellow and light blue fields on cyan.
    const std::vector<std::string> coloured = t.capture(true);
    EXPECT_EQ(coloured[0].rfind("\x1b[30m\x1b[46m\u2554", 0), 0u) << coloured[0];
    EXPECT_NE(coloured[11].find("\x1b[97m64  \x1b[30m"), std::string::npos) << coloured[11];
    EXPECT_NE(coloured[11].find("\x1b[91m3 \x1b[30m"), std::string::npos) << coloured[11];
    EXPECT_NE(coloured[13].find("\x1b[93mPress a key to end"), std::string::npos) << coloured[13];
    EXPECT_NE(coloured[17].find("\x1b[94mcalculated\x1b[30m"), std::string::npos) << coloured[17];

    // Row 20: the notice comes in from the right, cyan on black, inside the frame.
    const std::string first_two(scroll_text, 2);
    ASSERT_TRUE(t.wait_for([&](const auto& rows) { return rows[20].find(first_two) != std::string::npos; }))
        << "the line does not move";
    const std::string frame_bar = "\u2551";
    const std::string row20 = t.capture()[20];
    ASSERT_EQ(row20.rfind(frame_bar + " ", 0), 0u) << row20;
    const std::string line = row20.substr(frame_bar.size() + 1, 76);
    const size_t start = line.find_first_not_of(' ');
    ASSERT_NE(start, std::string::npos);
    EXPECT_EQ(line.substr(start), std::string(scroll_text, 76 - start)) << row20;
    EXPECT_EQ(row20.substr(frame_bar.size() + 77), " " + frame_bar);
    EXPECT_NE(t.capture(true)[20].find("\x1b[36m\x1b[40m"), std::string::npos) << t.capture(true)[20];

    t.tmux("send-keys -t probe x");
    EXPECT_TRUE(t.wait_for([&](const auto& rows) { return rows == before; }))
        << "the pane does not show what it showed before";
    const std::vector<std::string> after = t.capture();
    for (size_t r = 0; r < before.size(); ++r) EXPECT_EQ(rtrim(after[r]), rtrim(before[r])) << "row " << r;
}

}  // namespace
