// molvane in a real terminal off the happy path: a line that cannot be opened,
// a wait for a peer given up with ESC, a pty's path during the run, a start
// under `timeout`, Ctrl-C at the start-up prompts, a terminal that cannot
// place the cursor. A plain shell runs in a tmux pane on a private socket;
// each case checks what the user can read and that the terminal is as before.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>
#include <sstream>
#include <thread>

#include "support/e2e_support.h"
#include "support/shell.h"

namespace {

using mvtest::quote;
using mvtest::run;

class TerminalEdges : public ::testing::Test {
  protected:
    std::string socket = "molvane-edges-" + std::to_string(getpid());
    mvtest::TempDir dir;
    std::string molvane = mvtest::bin("molvane");

    void SetUp() override {
        if (run("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
        ASSERT_EQ(access(molvane.c_str(), X_OK), 0) << molvane;
    }
    void TearDown() override { tmux("kill-server"); }

    // A plain shell in a pane of the given size and TERM, no user configuration.
    void start_shell(const std::string& term = "tmux-256color", int columns = 80, int rows = 25,
                     const std::string& lang = "C.UTF-8") {
        std::string shell = "env -i PATH=/usr/bin:/bin HOME=" + dir.path() + " TERM=" + term + " LANG=" + lang +
                            " PS1='sh> ' bash --norc --noprofile -i";
        tmux("new-session -d -x " + std::to_string(columns) + " -y " + std::to_string(rows) + " -s t -c " +
             quote(dir.path()) + " " + quote(shell) + " \\; set -g escape-time 0");
        ASSERT_TRUE(wait_text("sh>"));
        type_line("stty -g > before.tty; clear");
    }
    std::string tmux(const std::string& args) { return run("tmux -L " + socket + " -f /dev/null " + args + " 2>&1"); }
    void keys(const std::string& k) { tmux("send-keys -t t " + k); }
    void type_line(const std::string& line) { tmux("send-keys -t t -l " + quote(line) + " \\; send-keys -t t Enter"); }
    std::string screen() { return tmux("capture-pane -p -t t"); }
    // Rows the terminal wrapped joined again into the lines that were written.
    std::string joined_screen() { return tmux("capture-pane -p -J -t t"); }
    std::string pane(const std::string& format) {
        std::string v = tmux("display-message -p -t t " + quote(format));
        while (!v.empty() && v.back() == '\n') v.pop_back();
        return v;
    }
    // Polls the pane (a bounded wait for another process, not a timing check).
    bool wait_for(const std::function<bool(const std::string&)>& pred, int seconds = 30) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            if (pred(screen())) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    bool wait_text(const std::string& text, int seconds = 30) {
        bool ok = wait_for([&](const std::string& s) { return s.find(text) != std::string::npos; }, seconds);
        if (!ok) ADD_FAILURE() << "never shown: " << text << "\npane:\n" << screen();
        return ok;
    }
    // Runs molvane with `env` and `args`; afterwards the shell prints its
    // status and whether the terminal's modes are as before.
    void run_molvane(const std::string& env, const std::string& args, const std::string& wrapper = "") {
        type_line(env + " " + wrapper + quote(molvane) + " " + args +
                  "; echo EX\"\"IT=$?; stty -g | cmp -s - before.tty && echo TTY-AS-\"\"BEFORE");
    }
    void expect_given_back(const std::string& status) {
        ASSERT_TRUE(wait_text("TTY-AS-BEFORE"));
        std::string s = screen();
        EXPECT_NE(s.find("EXIT=" + status), std::string::npos) << s;
        EXPECT_EQ(pane("#{alternate_on}"), "0");
        EXPECT_EQ(s.find("\xe2\x95\x94"), std::string::npos) << "no frame left on the shell's screen:\n" << s;
    }
};

bool box_shown(const std::string& s) {
    return s.find("MOLVANE v4.40") != std::string::npos && s.find("Hit-me") != std::string::npos;
}

TEST_F(TerminalEdges, ALineThatCannotBeOpenedWithASpeedIsReportedBeforeAndAfterTheScreen) {
    start_shell();
    run_molvane("MOLVANE_COM1=/nonexistent/ttyUSB7", "/p=1/b=9600/rx");
    ASSERT_TRUE(wait_for(box_shown)) << screen();
    const std::string during = screen();
    // Row 0 is the frame, whole: no message written over it.
    std::string first = during.substr(0, during.find('\n'));
    EXPECT_EQ(first.find("cannot"), std::string::npos) << during;
    EXPECT_NE(during.find("COM1 (/nonexistent/ttyUSB7) cannot be opened"), std::string::npos)
        << "readable below the box during the run:\n"
        << during;
    keys("Enter");
    expect_given_back("2");
    EXPECT_NE(screen().find("COM1 (/nonexistent/ttyUSB7) cannot be opened: No such file or directory"),
              std::string::npos)
        << screen();
}

TEST_F(TerminalEdges, APtysPathIsReadableDuringTheRun) {
    start_shell();
    run_molvane("MOLVANE_COM1=pty,clocal", "/p=1/b=9600/rx");
    ASSERT_TRUE(wait_for([](const std::string& s) { return s.find("MOLVANE v4.40") != std::string::npos; }))
        << screen();
    EXPECT_TRUE(wait_text("COM1 is the pty /dev/pts/"));
    EXPECT_EQ(pane("#{alternate_on}"), "1");
    keys("Escape");
    ASSERT_TRUE(wait_for(box_shown)) << screen();
    keys("Enter");
    expect_given_back("1");
    EXPECT_NE(screen().find("COM1 is the pty /dev/pts/"), std::string::npos) << screen();
}

TEST_F(TerminalEdges, EscGivesUpTheWaitForAPeerAsALostCarrier) {
    start_shell();
    run_molvane("MOLVANE_COM1=listen:0", "/p=1/b=9600/rx");
    ASSERT_TRUE(wait_text("COM1: waiting for a connection on 127.0.0.1:"));
    EXPECT_EQ(pane("#{alternate_on}"), "0") << "the wait is told on the normal screen";
    keys("Escape");
    ASSERT_TRUE(wait_for(box_shown)) << screen();
    keys("Enter");
    expect_given_back("2");
    EXPECT_NE(screen().find("the wait was given up"), std::string::npos) << screen();
}

TEST_F(TerminalEdges, UnderTimeoutFromATerminalItEndsWithinTheTime) {
    start_shell();
    const auto started = std::chrono::steady_clock::now();
    run_molvane("MOLVANE_COM1=pty,clocal", "/p=1/b=9600/rx", "timeout 5 ");
    ASSERT_TRUE(wait_text("TTY-AS-BEFORE", 40));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    std::string s = screen();
    EXPECT_NE(s.find("EXIT=124"), std::string::npos) << s;
}

TEST_F(TerminalEdges, StartedInTheBackgroundItSaysSoAndEndsOnItsSignal) {
    start_shell();
    type_line("MOLVANE_COM1=pty,clocal " + quote(molvane) +
              " /p=1/b=9600/rx & sleep 2; kill -TERM %1; wait %1; echo EX\"\"IT=$?; stty -g | cmp -s - before.tty && "
              "echo TTY-AS-\"\"BEFORE");
    ASSERT_TRUE(wait_text("TTY-AS-BEFORE", 40));
    std::string s = screen();
    EXPECT_NE(s.find("EXIT=143"), std::string::npos) << s;
    EXPECT_NE(s.find("Not the terminal's foreground job: console lines, and no keys are read"), std::string::npos) << s;
    EXPECT_EQ(s.find("Stopped"), std::string::npos) << s;
}

TEST_F(TerminalEdges, CtrlCAtTheStartUpPromptsEndsTheProgram) {
    start_shell();
    run_molvane("MOLVANE_COM1=pty", "");
    ASSERT_TRUE(wait_text("[4] com4  [?]->"));
    keys("C-c");
    expect_given_back("1");
    EXPECT_NE(screen().find("^C"), std::string::npos) << screen();
}

TEST_F(TerminalEdges, ATerminalThatCannotPlaceTheCursorGetsConsoleLines) {
    start_shell("dumb");
    run_molvane("MOLVANE_COM1=/nonexistent/ttyUSB7", "/p=1/b=9600/rx");
    ASSERT_TRUE(wait_text("Hit me ..."));
    keys("Enter");
    expect_given_back("2");
}

TEST_F(TerminalEdges, AnEightyByTwentyFourTerminalShowsTheStatusScreen) {
    start_shell("tmux-256color", 80, 24);
    run_molvane("MOLVANE_COM1=/nonexistent/ttyUSB7", "/p=1/b=9600/rx");
    ASSERT_TRUE(wait_for(box_shown)) << screen();
    EXPECT_EQ(screen().find("too small"), std::string::npos) << screen();
    EXPECT_EQ(pane("#{alternate_on}"), "1");
    keys("Enter");
    expect_given_back("2");
}

TEST_F(TerminalEdges, ThePromptsCursorSitsOnTheUnderscoreField) {
    start_shell();
    run_molvane("MOLVANE_COM1=pty", "");
    ASSERT_TRUE(wait_text("[4] com4  [?]->_"));
    EXPECT_EQ(pane("#{cursor_x}"), "45") << "on the field, not after it";
    keys("2");
    EXPECT_TRUE(wait_text("[4] com4  [?]->2"));
    keys("C-c");
    expect_given_back("1");
}

// Terminals without an alternate screen, one with vt100's delays in its
// strings, and one whose entry names an alternate screen it ignores (as GNU
// screen does by default); the box goes, and no "$<5>" is ever written as text.
TEST_F(TerminalEdges, TerminalsWithoutAnAlternateScreenAreLeftClean) {
    struct Case {
        const char* term;
        bool alternate_ignored;
    } cases[] = {{"vt100", false}, {"linux", false}, {"tmux-256color", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.term);
        // A server of its own for each case: a new one on the socket of a
        // server still going away may not start.
        tmux("kill-server");
        socket = "molvane-edges-" + std::to_string(getpid()) + "-" + c.term;
        start_shell(c.term);
        if (c.alternate_ignored) tmux("set -w -t t alternate-screen off");
        run_molvane("MOLVANE_COM1=/nonexistent/ttyUSB7", "/p=1/b=9600/rx");
        ASSERT_TRUE(wait_for(box_shown)) << screen();
        EXPECT_EQ(screen().find("$<"), std::string::npos) << screen();
        keys("Enter");
        expect_given_back("2");
        EXPECT_EQ(screen().find("MOLVANE v4.40"), std::string::npos) << screen();
        EXPECT_EQ(screen().find("$<"), std::string::npos) << screen();
    }
}

TEST_F(TerminalEdges, ALocaleWithoutUtf8GetsAnAsciiBox) {
    start_shell("tmux-256color", 80, 25, "C");
    run_molvane("MOLVANE_COM1=/nonexistent/ttyUSB7", "/p=1/b=9600/rx");
    ASSERT_TRUE(wait_for(box_shown)) << screen();
    const std::string s = screen();
    EXPECT_EQ(s.rfind("+=====", 0), 0u) << s;
    EXPECT_NE(s.find("----"), std::string::npos) << s;
    EXPECT_TRUE(std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) << s;
    keys("Enter");
    expect_given_back("2");
}

std::vector<std::string> lines_of(const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    for (std::string line; std::getline(in, line);) {
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out.push_back(line);
    }
    return out;
}

// A progress line of BIG.TXT: "BIG.TXT: N/20000 bytes, R B/s, ETA mm:ss, 0 errors"
// part way, "BIG.TXT: done (Normal end), 20000/20000 bytes in ..." at the end.
bool ends_with(const std::string& s, const std::string& end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}
bool halfway(const std::string& line) {
    if (line.rfind("BIG.TXT: ", 0) != 0 || line.find("/20000 bytes, ") == std::string::npos) return false;
    long sent = std::atol(line.c_str() + 9);
    return sent > 0 && sent < 20000 && line.find(" B/s, ETA ") != std::string::npos && ends_with(line, ", 0 errors");
}
bool done(const std::string& line) {
    return line.rfind("BIG.TXT: done (Normal end), 20000/20000 bytes in ", 0) == 0 && ends_with(line, " B/s, 0 errors");
}
bool any_line(const std::string& s, bool (*match)(const std::string&)) {
    for (const std::string& line : lines_of(s))
        if (match(line)) return true;
    return false;
}
bool dots_then_end(const std::string& line) {
    size_t dots = line.find_first_not_of('.');
    return dots != 0 && dots != std::string::npos && line.substr(dots) == "Normal end";
}

// Console mode with stderr on the terminal shows a transfer's progress line
// without --verbose: on the row below the console's text when stdout is the
// same terminal, on its own when stdout goes to a file. The last line says
// how the file ended; the console's lines stay whole and no half-way line is
// left behind.
TEST_F(TerminalEdges, ConsoleModeShowsAProgressLineOnTheTerminal) {
    for (const char* redirect : {"", " > console.txt"}) {
        SCOPED_TRACE(redirect);
        tmux("kill-server");
        socket = "molvane-edges-" + std::to_string(getpid()) + (*redirect ? "-file" : "-tty");
        start_shell();
        mvtest::TempDir there;
        mvtest::write_file(dir.file("BIG.TXT"), mvtest::text_data(20000, 3));
        mvtest::Cable cable({"--bps", "19200"});
        ASSERT_FALSE(cable.a.empty());
        auto receiver = mvtest::start(there.path(), cable.b, {"/p=1/rx/bios/bbs"});
        run_molvane("MOLVANE_COM1=" + quote(cable.a + ",clocal"), std::string("/p=1/tx/bios/bbs BIG.TXT") + redirect);
        ASSERT_TRUE(wait_for([&](const std::string& s) { return any_line(s, halfway); })) << screen();
        expect_given_back("0");
        EXPECT_EQ(receiver.wait(), 0) << receiver.output();
        const std::string s = joined_screen();
        const std::vector<std::string> rows = lines_of(s);
        auto at = std::find_if(rows.begin(), rows.end(), done);
        ASSERT_NE(at, rows.end()) << s;
        EXPECT_FALSE(any_line(s, halfway)) << "the half-way line is gone:\n" << s;
        if (*redirect == 0) {
            // The console's lines, whole, and the last progress line after them.
            ASSERT_NE(at, rows.begin());
            EXPECT_TRUE(dots_then_end(*(at - 1))) << s;
            EXPECT_EQ(*(at - 2), "BIG.TXT") << s;
        } else {
            const std::string console = mvtest::read_file(dir.file("console.txt"));
            EXPECT_NE(console.find("Normal end"), std::string::npos) << console;
            EXPECT_EQ(console.find("bytes,"), std::string::npos) << console;
        }
    }
}

}  // namespace
