// molvane as picocom's file-transfer helper (--send-cmd and --receive-cmd with
// --stdio): picocom runs in a tmux pane on one end of the cable simulator, a
// molvane in console mode on the other. The helper's full screen and keys use
// the pane (/dev/tty), the line is picocom's port on stdin/stdout, and
// picocom's screen and port are as before once the helper has ended.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "support/e2e_support.h"
#include "support/shell.h"
#include "tui/helper_pane.h"

namespace {

using mvtest::lines_through;
using mvtest::Pane;
using mvtest::quote;
using mvtest::run;

TEST(PicocomHelper, SendsAndReceivesWithTheScreenGivenBack) {
    if (run("command -v tmux").empty() || run("command -v picocom").empty())
        GTEST_SKIP() << "tmux or picocom is not installed";
    mvtest::TempDir here, there;
    const std::string out_data = mvtest::random_data(3000, 7), back_data = mvtest::random_data(2500, 8);
    mvtest::write_file(here.file("NOTES.BIN"), out_data);
    mvtest::write_file(there.file("BACK.BIN"), back_data);
    mvtest::Cable cable({"--bps", "19200"});
    ASSERT_FALSE(cable.a.empty()) << "the cable simulator gave no line";

    const std::string bin_dir = mvtest::bin("molvane").substr(0, mvtest::bin("molvane").rfind('/'));
    Pane pane("picocom");
    pane.start(here.path(), "PATH=" + quote(bin_dir) + ":$PATH LANG=C.UTF-8 picocom -b 19200 --send-cmd " +
                                quote("molvane --stdio /tx/pause") + " --receive-cmd " + quote("molvane --stdio /rx") +
                                " " + quote(cable.a) + "; read done");
    ASSERT_TRUE(pane.wait_text("Terminal ready")) << pane.text();
    const std::string before = lines_through(pane.text(), "Terminal ready");

    // Sending: C-a C-s, then the file name at picocom's prompt.
    auto receiver = mvtest::start(there.path(), cable.b, {"/p=1/rx/bios/bbs"});
    pane.keys("C-a C-s");
    ASSERT_TRUE(pane.wait_text("*** file:")) << pane.text();
    pane.keys("NOTES.BIN Enter");
    ASSERT_TRUE(pane.wait_for([&] { return pane.format("#{alternate_on}") == "1"; }))
        << "the helper's full screen did not come up in the pane";
    // /pause holds the end-of-run prompt until a key comes from the pane.
    ASSERT_TRUE(pane.wait_text("Hit-me ...")) << pane.text();
    pane.keys("x");
    ASSERT_TRUE(pane.wait_text("*** exit status: 0 ***")) << pane.text();
    EXPECT_EQ(receiver.wait(), 0) << receiver.output();
    EXPECT_EQ(mvtest::read_file(there.file("NOTES.BIN")), out_data);

    // Receiving: C-a C-r and an empty argument line.
    auto sender = mvtest::start(there.path(), cable.b, {"/p=1/tx/bios/bbs", "BACK.BIN"});
    pane.keys("C-a C-r");
    ASSERT_TRUE(pane.wait_for([&] { return mvtest::count_of(pane.text(), "*** file:") == 2; })) << pane.text();
    pane.keys("Enter");
    ASSERT_TRUE(pane.wait_for([&] { return mvtest::count_of(pane.text(), "*** exit status: 0 ***") == 2; })) << pane.text();
    EXPECT_EQ(sender.wait(), 0) << sender.output();
    EXPECT_EQ(mvtest::read_file(here.file("BACK.BIN")), back_data);

    // picocom's own screen is back as it was, with its two command lines below.
    const std::string after = pane.text();
    EXPECT_EQ(pane.format("#{alternate_on}"), "0");
    EXPECT_EQ(after.rfind(before, 0), 0u) << "before:\n" << before << "\nafter:\n" << after;
    EXPECT_NE(after.find("$ molvane --stdio /tx/pause NOTES.BIN"), std::string::npos) << after;
    EXPECT_NE(after.find("$ molvane --stdio /rx"), std::string::npos) << after;
    pane.keys("C-a C-x");
}

}  // namespace
