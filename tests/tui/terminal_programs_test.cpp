// molvane as the file-transfer helper of minicom (its protocol table) and of
// GNU screen (exec with the line on stdin/stdout), with the entries the README
// gives. The terminal program runs in a tmux pane on one end of the cable
// simulator, a molvane in console mode on the other. The helper's full screen
// and keys use the pane (ESC typed there aborts its send, so keys reach it and
// not the line), and the program's own screen is back once the helper ends.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <ostream>
#include <string>

#include "support/e2e_support.h"
#include "support/shell.h"
#include "tui/helper_pane.h"

namespace {

using mvtest::Pane;
using mvtest::quote;
using mvtest::run;

constexpr const char* kBox = "\xe2\x95\x94";  // the full screen's top left corner

struct Program {
    const char* name;
    // Writes the program's settings into `home` and returns its command line on `line`.
    std::string (*setup)(const std::string& home, const std::string& line);
    const char* ready;  // shown while the program's own screen is up
    // Starts the helper: sending `file`, or receiving when it is empty.
    void (*helper)(const Pane& pane, const std::string& file);
    // Once the helper has ended: what the program asks before its screen is back.
    bool (*after)(const Pane& pane);
};

// The two entries of the README, in the first slots of minicom's table.
std::string minicom_setup(const std::string& home, const std::string& line) {
    mvtest::write_file(home + "/.minirc.dfl",
                       "pu port             " + line +
                           "\n"
                           "pu baudrate         19200\n"
                           "pu bits             8\n"
                           "pu parity           N\n"
                           "pu stopbits         1\n"
                           "pu rtscts           No\n"
                           "pu xonxoff          No\n"
                           "pu fselw            No\n"
                           "pu pname1           YUNYYmolvane-tx\n"
                           "pu pprog1           molvane --stdio /tx\n"
                           "pu pname2           NDNYNmolvane-rx\n"
                           "pu pprog2           molvane --stdio /rx\n");
    return "minicom -o -c off";
}

void minicom_helper(const Pane& pane, const std::string& file) {
    pane.keys(file.empty() ? "C-a r" : "C-a s");
    ASSERT_TRUE(pane.wait_text(file.empty() ? "molvane-rx" : "molvane-tx")) << pane.text();
    pane.keys("Enter");
    if (file.empty()) return;
    ASSERT_TRUE(pane.wait_text("Please enter file names")) << pane.text();
    pane.literal(file);
    pane.keys("Enter");
}

// minicom says in its window how the helper ended and waits for a key.
bool minicom_after(const Pane& pane) {
    if (!pane.wait_text("ress any key to continue")) return false;  // "READY: press", "Failure ... Press"
    pane.keys("Enter");
    return true;
}

// GNU screen as it comes (no alternate screen), with a status line to know it by.
std::string screen_setup(const std::string& home, const std::string& line) {
    mvtest::write_file(home + "/screenrc", "startup_message off\nhardstatus alwayslastline \"screen on the line\"\n");
    return "screen -c " + quote(home + "/screenrc") + " " + quote(line) + " 19200";
}

void screen_helper(const Pane& pane, const std::string& file) {
    pane.keys("C-a :");
    ASSERT_TRUE(pane.wait_text("\n:\n")) << pane.text();
    pane.literal(file.empty() ? "exec !!.| molvane --stdio /rx" : "exec !!.| molvane --stdio /tx " + file);
    pane.keys("Enter");
}

bool screen_after(const Pane&) { return true; }

const Program kPrograms[] = {
    {"minicom", minicom_setup, "Press CTRL-A Z for help on special keys", minicom_helper, minicom_after},
    {"screen", screen_setup, "screen on the line", screen_helper, screen_after},
};

void PrintTo(const Program& p, std::ostream* os) { *os << p.name; }

class TerminalProgram : public ::testing::TestWithParam<Program> {};

// The bytes left the full screen shows, or -1 while it shows none.
long bytes_left(const std::string& text) {
    size_t at = text.find("Bytes left: ");
    if (at == std::string::npos) return -1;
    char* end = nullptr;
    const char* digits = text.c_str() + at + 12;
    long n = std::strtol(digits, &end, 10);
    return end == digits ? -1 : n;
}

TEST_P(TerminalProgram, SendsReceivesAndAbortsWithTheScreenGivenBack) {
    const Program& p = GetParam();
    if (run("command -v tmux").empty() || run(std::string("command -v ") + p.name).empty())
        GTEST_SKIP() << "tmux or " << p.name << " is not installed";
    mvtest::TempDir here, there, home;
    const std::string out_data = mvtest::random_data(3000, 7), back_data = mvtest::random_data(2500, 8);
    const std::string big_data = mvtest::text_data(40000, 9);
    mvtest::write_file(here.file("NOTES.BIN"), out_data);
    mvtest::write_file(here.file("BIG.TXT"), big_data);
    mvtest::write_file(there.file("BACK.BIN"), back_data);
    mvtest::Cable cable({"--bps", "19200"});
    ASSERT_FALSE(cable.a.empty()) << "the cable simulator gave no line";

    const std::string bin_dir = mvtest::bin("molvane").substr(0, mvtest::bin("molvane").rfind('/'));
    Pane pane(p.name);
    pane.start(here.path(), "HOME=" + quote(home.path()) + " PATH=" + quote(bin_dir) + ":$PATH LANG=C.UTF-8 " +
                                p.setup(home.path(), cable.a) + "; read done");
    ASSERT_TRUE(pane.wait_text(p.ready)) << pane.text();
    ASSERT_TRUE(pane.wait_raw()) << pane.text();
    const std::string before = mvtest::lines_through(pane.text(), p.ready);
    // The helper has gone and the program reads keys again.
    auto given_back = [&] {
        return p.after(pane) && pane.wait_for([&] {
            std::string t = pane.text();
            return t.find(p.ready) != std::string::npos && t.find(kBox) == std::string::npos && pane.raw();
        });
    };

    // Sending: the helper's full screen comes up in the pane.
    auto receiver = mvtest::start(there.path(), cable.b, {"/p=1/rx/bios/bbs"});
    p.helper(pane, "NOTES.BIN");
    ASSERT_TRUE(pane.wait_text("F i l e: NOTES.BIN")) << pane.text();
    EXPECT_EQ(receiver.wait(), 0) << receiver.output();
    EXPECT_EQ(mvtest::read_file(there.file("NOTES.BIN")), out_data);
    ASSERT_TRUE(given_back()) << pane.text();

    // Receiving.
    auto sender = mvtest::start(there.path(), cable.b, {"/p=1/tx/bios/bbs", "BACK.BIN"});
    p.helper(pane, "");
    ASSERT_TRUE(pane.wait_text("F i l e: BACK.BIN")) << pane.text();
    EXPECT_EQ(sender.wait(), 0) << sender.output();
    EXPECT_EQ(mvtest::read_file(here.file("BACK.BIN")), back_data);
    ASSERT_TRUE(given_back()) << pane.text();

    // ESC in the pane, halfway through a send, is the helper's key.
    auto late = mvtest::start(there.path(), cable.b, {"/p=1/rx/bios/bbs"});
    p.helper(pane, "BIG.TXT");
    ASSERT_TRUE(pane.wait_for([&] {
        long left = bytes_left(pane.text());
        return left > 0 && left < long(big_data.size());
    })) << pane.text();
    pane.keys("Escape");
    ASSERT_TRUE(pane.wait_text("User abort")) << pane.text();
    EXPECT_NE(late.wait(), 0) << late.output();
    EXPECT_NE(mvtest::read_file(there.file("BIG.TXT")), big_data);
    ASSERT_TRUE(given_back()) << pane.text();

    // The program's own screen is as it was before the first helper.
    const std::string after = pane.text();
    EXPECT_EQ(after.rfind(before, 0), 0u) << "before:\n" << before << "\nafter:\n" << after;
}

INSTANTIATE_TEST_SUITE_P(Helpers, TerminalProgram, ::testing::ValuesIn(kPrograms),
                         [](const ::testing::TestParamInfo<Program>& info) { return std::string(info.param.name); });

}  // namespace
