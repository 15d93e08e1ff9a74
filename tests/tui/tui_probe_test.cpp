// The renderer and the key decoding in a real terminal: tmux on a private
// socket runs the probe program, send-keys types, capture-pane reads back.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include "support/shell.h"

namespace {

using mvtest::quote;
using mvtest::run;

// Each test gets its own tmux server, on a socket named after the process id, so test processes
// running side by side stay apart and a user's own tmux session is left alone. The same name
// serves for the scratch directory, where the shell starts.
class Tmux : public ::testing::Test {
  protected:
    std::string socket = "molvane-tui-" + std::to_string(getpid());
    std::filesystem::path dir;
    std::string probe = std::string(MOLVANE_BIN_DIR) + "/tools/tui_probe";

    void SetUp() override {
        if (run("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
        ASSERT_TRUE(std::filesystem::exists(probe)) << probe;
        dir = std::filesystem::temp_directory_path() / socket;
        std::filesystem::create_directories(dir);
        // A plain shell in an 80x25 pane, no user configuration, ESC passed on at once.
        std::string shell = "env -i PATH=/usr/bin:/bin HOME=" + dir.string() +
                            " TERM=tmux-256color LANG=C.UTF-8 PS1='sh> ' bash --norc --noprofile -i";
        // The semicolon is escaped from the outer shell, so tmux itself gets both commands in one
        // call.
        tmux("new-session -d -x 80 -y 25 -s t -c " + quote(dir.string()) + " " + quote(shell) +
             " \\; set -g escape-time 0");
        ASSERT_TRUE(wait_text("sh>"));
    }
    // This also runs after a skip or a failed SetUp, when there may be no server or directory, so
    // the removal uses the overload that does not throw.
    void TearDown() override {
        tmux("kill-server");
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    std::string tmux(const std::string& args) { return run("tmux -L " + socket + " -f /dev/null " + args + " 2>&1"); }
    void keys(const std::string& k) { tmux("send-keys -t t " + k); }
    // With -l the text is typed as it stands instead of being looked up as key names; Enter has to
    // be a key name and so goes in a second command.
    void type_line(const std::string& line) { tmux("send-keys -t t -l " + quote(line) + " \\; send-keys -t t Enter"); }
    std::string screen() { return tmux("capture-pane -p -t t"); }
    std::string screen_with_colours() { return tmux("capture-pane -p -e -t t"); }
    // Rows count from 0 and a row past the end gives an empty string. Offsets are in bytes, so one
    // box character takes three of them: substr(0, 3) in the tests is a single corner or edge.
    std::string row(int n) {
        std::string s = screen();
        size_t start = 0;
        for (int i = 0; i < n && start != std::string::npos; ++i) {
            start = s.find('\n', start);
            if (start != std::string::npos) ++start;
        }
        if (start == std::string::npos) return {};
        return s.substr(start, s.find('\n', start) - start);
    }

    // Polls the pane until `pred` holds (a bounded wait for another process, not a timing check).
    bool wait_for(const std::function<bool(const std::string&)>& pred) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            if (pred(screen())) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        // A timeout is recorded as a failure here, with the pane's contents, even if the caller
        // drops the result; ASSERT_TRUE around the call adds the early return.
        ADD_FAILURE() << "pane never matched; it shows:\n" << screen();
        return false;
    }
    bool wait_text(const std::string& text) {
        return wait_for([&](const std::string& s) { return s.find(text) != std::string::npos; });
    }

    void start_probe() {
        // The quotes keep each marker out of the echoed command line.
        type_line("stty -g > before.tty; clear; echo BEFORE\"\"-MARK");
        ASSERT_TRUE(wait_text("BEFORE-MARK"));
        // The exit status is printed first, since the commands after it would overwrite $?. The
        // comparison then prints its marker only if the terminal settings equal those saved before
        // the probe ran.
        type_line(probe + "; echo EX\"\"IT=$?; stty -g | cmp -s - before.tty && echo TTY-RE\"\"STORED");
        ASSERT_TRUE(wait_text("READY"));
    }
    // Gives -1 while no PID is on the screen. Callers must check for that before kill(), where -1
    // would address every process the user may signal.
    int probe_pid() {
        std::string s = screen();
        size_t p = s.find("PID=");
        return p == std::string::npos ? -1 : std::stoi(s.substr(p + 4));
    }
    // The settings marker is the last thing the command line prints, so once it shows, one
    // snapshot is enough for the other checks.
    void expect_terminal_as_before(const std::string& exit_status) {
        ASSERT_TRUE(wait_text("TTY-RESTORED"));
        std::string s = screen();
        EXPECT_NE(s.find("EXIT=" + exit_status), std::string::npos) << s;
        EXPECT_NE(s.find("BEFORE-MARK"), std::string::npos) << s;
        EXPECT_EQ(s.find("READY"), std::string::npos) << "the probe's screen is gone:\n" << s;
        EXPECT_EQ(s.find("\xe2\x95\x94"), std::string::npos) << s;
    }
};

TEST_F(Tmux, ProbeScreenShowsBoxCharactersAndColours) {
    start_probe();
    EXPECT_EQ(
        row(0), "╔" + [] {
            std::string s;
            for (int i = 0; i < 78; ++i) s += "═";
            return s;
        }() + "╗");
    EXPECT_EQ(row(2).substr(0, 3), "║");
    EXPECT_NE(row(2).find("MOLVANE screen probe"), std::string::npos);
    EXPECT_EQ(row(6).substr(0, 6), "┌─");
    EXPECT_EQ(row(7), "│ ░▒▓█ ☺☻♥ éß√      │");
    EXPECT_EQ(row(8).substr(row(8).size() - 3), "┘");

    // PC and ANSI colours are numbered differently. In 0x1E the background 1 is blue, which ANSI
    // selects with 44, and the foreground 14 is yellow, which is the bright code 93.
    std::string colours = screen_with_colours();
    // PC attribute 0x1E is yellow on blue, 0x3C light red on cyan, 0x71 blue on light grey, 0x4F white on red.
    EXPECT_NE(colours.find("\x1b[93m\x1b[44mA1E"), std::string::npos) << colours;
    EXPECT_NE(colours.find("\x1b[91m\x1b[46mA3C"), std::string::npos);
    EXPECT_NE(colours.find("\x1b[34m\x1b[47mA71"), std::string::npos);
    EXPECT_NE(colours.find("\x1b[97m\x1b[41mA4F"), std::string::npos);
    EXPECT_NE(colours.find("\x1b[30m\x1b[46mA30"), std::string::npos);

    keys("q");
    expect_terminal_as_before("0");
    // Console output stays on the normal screen, around the full screen.
    std::string s = screen();
    EXPECT_NE(s.find("probe: console line before"), std::string::npos);
    EXPECT_NE(s.find("probe: done"), std::string::npos);
}

TEST_F(Tmux, TerminalKeysArriveAsTheBiosKeyWords) {
    start_probe();
    struct Case {
        const char* key;
        const char* shown;
    } cases[] = {
        {"C-PPage", "KEY=8400"}, {"F1", "KEY=3B00"},     {"Escape", "KEY=011B"}, {"C-NPage", "KEY=7600"},
        {"C-IC", "KEY=9200"},    {"F12", "KEY=8600"},    {"Up", "KEY=4800"},     {"PPage", "KEY=4900"},
        {"IC", "KEY=5200"},      {"BSpace", "KEY=0E08"}, {"Enter", "KEY=1C0D"},  {"x", "KEY=2D78"},
    };
    for (const Case& c : cases) {
        keys("x");  // something else first, so that each key shows as a change
        // When x itself is the key under test, both presses show the same code, so there is no
        // change to wait for.
        if (std::string(c.shown) != "KEY=2D78") {
            ASSERT_TRUE(wait_text("KEY=2D78"));
        }
        keys(c.key);
        EXPECT_TRUE(wait_text(c.shown)) << c.key;
    }
    keys("q");
    expect_terminal_as_before("0");
}

TEST_F(Tmux, TerminationSignalRestoresTheTerminal) {
    start_probe();
    int pid = probe_pid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    // 143 is the shell's status for a process ended by signal 15: 128 + 15.
    expect_terminal_as_before("143");
}

TEST_F(Tmux, StopAndContinueGiveTheShellItsTerminalAndThenRepaint) {
    start_probe();
    int pid = probe_pid();
    ASSERT_GT(pid, 0);
    // SIGTSTP can be handled, unlike SIGSTOP, so the probe can put the terminal back before it
    // stops.
    ASSERT_EQ(kill(pid, SIGTSTP), 0);
    ASSERT_TRUE(wait_text("Stopped"));
    EXPECT_EQ(screen().find("READY"), std::string::npos);
    // The comparison runs while the probe is stopped, and fg on the same line resumes it
    // afterwards. Its marker lands on the normal screen, so it is looked for only after the probe
    // has ended.
    type_line("stty -g | cmp -s - before.tty && echo TTY-NORMAL-WHILE-\"\"STOPPED; fg");
    ASSERT_TRUE(wait_text("READY")) << "repainted after the stop";
    keys("F1");
    EXPECT_TRUE(wait_text("KEY=3B00"));
    keys("q");
    // Bash goes on with the rest of a command list when one of its commands stops, so the markers
    // typed by start_probe do not tell the end here; the probe's own last line does.
    ASSERT_TRUE(wait_text("probe: done"));
    EXPECT_NE(screen().find("TTY-NORMAL-WHILE-STOPPED"), std::string::npos) << screen();
    EXPECT_EQ(screen().find("READY"), std::string::npos);
}

TEST_F(Tmux, TooSmallATerminalShowsANoticeAndARepaintWhenItGrows) {
    start_probe();
    tmux("resize-window -t t -x 60 -y 20");
    // The notice must be seen before the window grows again, or the test could pass without the
    // small size ever being drawn.
    ASSERT_TRUE(wait_text("Terminal too small:"));
    tmux("resize-window -t t -x 80 -y 25");
    ASSERT_TRUE(wait_text("READY"));
    EXPECT_EQ(screen().find("too small"), std::string::npos);
    keys("q");
    expect_terminal_as_before("0");
}

}  // namespace
