// "/tsr" in a real terminal: molvane wraps sh in a tmux pane on a private
// socket, with COM1 on the cable simulator and a sending copy at the other
// end. What is typed reaches the shell, Ctrl-PgDn pops the receive up over
// the shell's screen and the file arrives, the pane afterwards is the pane
// before cell for cell, a child's counter stands still meanwhile, Ctrl-Ins and
// "/quit" remove the resident copy, and the child's exit status is the
// companion's with the terminal given back.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "support/e2e_support.h"
#include "support/process.h"
#include "support/shell.h"

namespace {

using mvtest::quote;
using mvtest::run;

class Pane {
  public:
    Pane() : socket_("molvane-tsr-" + std::to_string(getpid()) + "-" + std::to_string(counter_++)) {}
    ~Pane() { tmux("kill-server"); }
    std::string tmux(const std::string& args) const {
        return run("tmux -L " + socket_ + " -f /dev/null " + args + " 2>/dev/null");
    }
    void start(const std::string& dir, const std::string& command) const {
        tmux("new-session -d -x 80 -y 25 -s run -c " + quote(dir) + " " + quote(command) + " \\; set -g escape-time 0");
    }
    std::string text() const { return tmux("capture-pane -p -t run"); }
    std::string cells() const { return tmux("capture-pane -p -e -N -t run"); }  // with colours
    std::string row(int r) const {
        std::string t = text();
        size_t at = 0;
        for (int i = 0; i < r && at != std::string::npos; ++i) {
            at = t.find('\n', at);
            if (at != std::string::npos) ++at;
        }
        if (at == std::string::npos) return "";
        std::string line = t.substr(at, t.find('\n', at) - at);
        while (!line.empty() && line.back() == ' ') line.pop_back();
        return line;
    }
    std::string format(const std::string& f) const {
        std::string v = tmux("display-message -p -t run " + quote(f));
        while (!v.empty() && v.back() == '\n') v.pop_back();
        return v;
    }
    void keys(const std::string& k) const { tmux("send-keys -t run " + k); }
    void type(const std::string& text) const { tmux("send-keys -t run -l " + quote(text)); }
    bool wait_for(const std::function<bool()>& done, int timeout_ms = 60000) const {
        for (int waited = 0;; waited += 50) {
            if (done()) return true;
            if (waited >= timeout_ms) return false;
            poll(nullptr, 0, 50);
        }
    }
    bool shows(const std::string& s) const { return text().find(s) != std::string::npos; }
    bool popped_up() const { return row(0).rfind("\xe2\x95\x94", 0) == 0; }  // the box's corner

  private:
    static inline int counter_ = 0;
    std::string socket_;
};

std::string molvane() { return mvtest::bin("molvane"); }

bool have_tmux() { return !run("command -v tmux").empty(); }

TEST(TsrSession, ReceivesOverTheShellAndGivesItsScreenBackCellForCell) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
    mvtest::TempDir tx, rx;
    const std::string data = mvtest::text_data(3000);
    mvtest::write_file(tx.file("NOTES.TXT"), data);
    mvtest::Cable cable({"--bps", "9600"});
    ASSERT_FALSE(cable.a.empty());

    Pane p;
    p.start(rx.path(), "echo BEFORE-MARK; PS1='sh> ' LANG=C.UTF-8 MOLVANE_COM1=" + quote(cable.a + ",clocal") + " " +
                           quote(molvane()) + " /tsr/p=1 sh; echo $? > " + quote(rx.file("status")) + "; read end");
    ASSERT_TRUE(p.wait_for([&] { return p.format("#{alternate_on}") == "1" && p.row(0) == "sh>"; }))
        << "the shell did not start inside the companion:\n"
        << p.text();
    p.type("echo plain text; echo 'gr\xc3\xbc\xc3\x9f \xe2\x86\x92 \xe2\x9c\x93 \xe4\xb8\xad'");
    p.keys("Enter");
    ASSERT_TRUE(p.wait_for([&] { return p.row(2) == "gr\xc3\xbc\xc3\x9f \xe2\x86\x92 \xe2\x9c\x93 \xe4\xb8\xad"; }))
        << p.text();
    EXPECT_EQ(p.row(1), "plain text");
    ASSERT_TRUE(p.wait_for([&] { return p.row(3) == "sh>"; })) << p.text();
    const std::string before = p.cells();
    const std::string cursor_before = p.format("#{cursor_x},#{cursor_y}");

    auto sender = mvtest::start(tx.path(), cable.b, {"/p=1/b=9600/tx", "NOTES.TXT"});
    p.keys("C-NPage");
    ASSERT_TRUE(p.wait_for([&] { return p.popped_up() && p.shows("NOTES.TXT"); })) << p.text();
    EXPECT_TRUE(p.shows("RX: COM1 9600bps")) << p.text();
    EXPECT_EQ(sender.wait(), 0) << sender.output();
    ASSERT_TRUE(p.wait_for([&] { return !p.popped_up(); })) << "the pop-up did not end:\n" << p.text();
    ASSERT_TRUE(p.wait_for([&] { return p.cells() == before; }, 5000)) << "before:\n"
                                                                       << before << "after:\n"
                                                                       << p.cells();
    EXPECT_EQ(p.format("#{cursor_x},#{cursor_y}"), cursor_before);
    EXPECT_EQ(mvtest::read_file(rx.file("NOTES.TXT")), data);

    // The shell is the shell again; its exit status is the companion's.
    p.type("echo after; exit 3");
    p.keys("Enter");
    ASSERT_TRUE(p.wait_for([&] { return !mvtest::read_file(rx.file("status")).empty(); })) << p.text();
    EXPECT_EQ(mvtest::read_file(rx.file("status")), "3\n");
    EXPECT_EQ(p.format("#{alternate_on} #{cursor_flag}"), "0 1") << "the terminal is given back";
    EXPECT_EQ(p.row(0), "BEFORE-MARK");
}

TEST(TsrSession, TheChildStandsStillDuringAPopupAndQuitLeavesAPlainPassThrough) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
    mvtest::TempDir dir;
    // The child counts into a file ten times a second.
    const std::string counter =
        "i=0; while :; do i=$((i+1)); echo $i > count; printf 'count %d\\r' $i; sleep 0.1; done";
    Pane p;
    p.start(dir.path(), "MOLVANE_COM1=" + quote(dir.file("no-line")) + " " + quote(molvane()) + " /tsr/p=1 sh -c " +
                            quote(counter) + "; echo $? > " + quote(dir.file("status")) + "; read end");
    auto count = [&] { return std::atoi(mvtest::read_file(dir.file("count")).c_str()); };
    ASSERT_TRUE(p.wait_for([&] { return count() > 3; })) << p.text();

    // Ctrl-Ins: the command line, with the child frozen meanwhile.
    p.keys("C-IC");
    ASSERT_TRUE(p.wait_for([&] { return p.popped_up() && p.shows("Comand: "); })) << p.text();
    const int frozen = count();
    poll(nullptr, 0, 600);
    EXPECT_EQ(count(), frozen) << "the child ran on during the pop-up";
    p.type("/quit");
    p.keys("Enter");
    ASSERT_TRUE(p.wait_for([&] { return !p.popped_up(); })) << p.text();
    ASSERT_TRUE(p.wait_for([&] { return count() > frozen + 2; })) << "the child did not go on";

    // Removed: the hot keys and the prefix key are the child's keys now.
    p.keys("C-NPage");
    p.keys("C-]");
    p.keys("d");
    poll(nullptr, 0, 800);
    EXPECT_FALSE(p.popped_up()) << p.text();
    // Ctrl-C is a key for the child: the counter ends of it, and so does the companion.
    p.keys("C-c");
    ASSERT_TRUE(p.wait_for([&] { return !mvtest::read_file(dir.file("status")).empty(); })) << p.text();
    EXPECT_EQ(mvtest::read_file(dir.file("status")), "130\n");
    EXPECT_EQ(p.format("#{alternate_on}"), "0");
}

TEST(TsrSession, AResizedTerminalResizesTheChild) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
    mvtest::TempDir dir;
    Pane p;
    p.start(dir.path(), "PS1='sh> ' MOLVANE_COM1=" + quote(dir.file("no-line")) + " " + quote(molvane()) +
                            " /tsr/p=1 sh; read end");
    ASSERT_TRUE(p.wait_for([&] { return p.row(0) == "sh>"; })) << p.text();
    p.tmux("resize-window -t run -x 100 -y 30");
    ASSERT_TRUE(p.wait_for([&] { return p.format("#{pane_width}x#{pane_height}") == "100x30"; }));
    p.type("stty size; echo ok");
    p.keys("Enter");
    ASSERT_TRUE(p.wait_for([&] { return p.shows("\nok"); })) << p.text();
    EXPECT_TRUE(p.shows("30 100")) << p.text();
    p.type("exit");
    p.keys("Enter");
}

TEST(TsrSession, AMolvaneTypedInsideFindsTheResidentCopyUntilQuitRemovesIt) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
    mvtest::TempDir dir;
    // The session's file lives in a folder of the test's own while the session does.
    mvtest::TempDir runtime;
    auto session_files = [&] { return run("ls -A " + quote(runtime.path()) + " | grep -c molvane-session"); };
    Pane p;
    p.start(dir.path(), "PS1='sh> ' XDG_RUNTIME_DIR=" + quote(runtime.path()) +
                            " MOLVANE_COM1=" + quote(dir.file("no-line")) + " " + quote(molvane()) +
                            " /tsr/p=1 sh; echo $? > " + quote(dir.file("status")) + "; read end");
    ASSERT_TRUE(p.wait_for([&] { return p.row(0) == "sh>"; })) << p.text();
    EXPECT_EQ(session_files(), "1\n");
    const std::string inner = quote(molvane());
    // Each start in the shell, what it says, and its status after a marker of its own.
    int n = 0;
    auto start_inside = [&](const std::string& option_word) {
        const std::string mark = "end" + std::to_string(++n) + " st=";
        p.type("clear; " + inner + " " + option_word + "; echo " + mark + "$?");
        p.keys("Enter");
        EXPECT_TRUE(p.wait_for([&] { return p.shows("\n" + mark); })) << p.text();
        const std::string t = p.text();
        size_t at = t.find("\n" + mark);
        return at == std::string::npos ? std::string() : t.substr(0, at + 1 + mark.size() + 1);
    };
    std::string seen = start_inside("/p=1/rx");
    EXPECT_NE(seen.find("Already resident"), std::string::npos) << seen;
    EXPECT_NE(seen.find("st=1"), std::string::npos) << seen;
    seen = start_inside("/quit");
    EXPECT_NE(seen.find("Hot ctrl-ins and comand /quit"), std::string::npos) << seen;
    EXPECT_NE(seen.find("st=1"), std::string::npos) << seen;

    // Ctrl-Ins and "/quit": removed, and a later start finds nothing.
    p.keys("C-IC");
    ASSERT_TRUE(p.wait_for([&] { return p.popped_up() && p.shows("Comand: "); })) << p.text();
    p.type("/quit");
    p.keys("Enter");
    ASSERT_TRUE(p.wait_for([&] { return !p.popped_up(); })) << p.text();
    seen = start_inside("/quit");
    EXPECT_NE(seen.find("Not resident"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("Hot ctrl-ins"), std::string::npos) << seen;
    p.type("exit 0");
    p.keys("Enter");
    ASSERT_TRUE(p.wait_for([&] { return !mvtest::read_file(dir.file("status")).empty(); })) << p.text();
    EXPECT_EQ(mvtest::read_file(dir.file("status")), "0\n");
    EXPECT_EQ(session_files(), "0\n") << "the session's file goes with it";
}

}  // namespace
