// --stdio over pipes, as ssh gives them (`ssh host molvane --stdio /rx`):
// socat joins two copies by their stdin and stdout. setsid takes the
// controlling terminal away, so the console lines must go to stderr and
// nothing but protocol bytes to stdout.
#include <gtest/gtest.h>

#include "support/e2e_support.h"
#include "support/shell.h"

namespace {

TEST(StdioPipes, CarryATransfer) {
    if (mvtest::run("command -v socat").empty()) GTEST_SKIP() << "socat is not installed";
    mvtest::TempDir tx, rx;
    const std::string data = mvtest::random_data(30000, 5);
    mvtest::write_file(tx.file("DATA.BIN"), data);
    // Each side's stderr and exit status go to files; stdout is the line.
    // socat's address syntax takes no quotes: the paths hold no blanks, commas or colons.
    auto side = [&](const mvtest::TempDir& d, const std::string& words) {
        return "SYSTEM:cd " + d.path() + " && " + mvtest::bin("molvane") + " --stdio --verbose --speed 115200 " +
               words + " 2>err; echo $? >status,pipes";
    };
    auto [status, output] = mvtest::run(
        {"/bin/sh", "-c", "exec setsid -w socat \"$0\" \"$1\"", side(rx, "/rx/bbs"), side(tx, "/tx/bbs DATA.BIN")}, {},
        120);
    EXPECT_EQ(status, 0) << output;
    EXPECT_TRUE(mvtest::read_file(rx.file("DATA.BIN")) == data) << "the file did not arrive whole";
    EXPECT_EQ(mvtest::read_file(tx.file("status")), "0\n") << mvtest::read_file(tx.file("err"));
    EXPECT_EQ(mvtest::read_file(rx.file("status")), "0\n") << mvtest::read_file(rx.file("err"));
    // The console lines went to stderr, not into the line.
    EXPECT_NE(mvtest::read_file(tx.file("err")).find("Normal end"), std::string::npos);
    EXPECT_NE(mvtest::read_file(rx.file("err")).find("End session"), std::string::npos);
}

// --verbose: progress lines as sz -vv writes them, at most four a second, and
// a last line that says how the file ended.
TEST(StdioPipes, VerboseWritesProgressLines) {
    if (mvtest::run("command -v socat").empty()) GTEST_SKIP() << "socat is not installed";
    mvtest::TempDir tx, rx;
    mvtest::write_file(tx.file("DATA.BIN"), mvtest::random_data(12000, 6));
    auto side = [&](const mvtest::TempDir& d, const std::string& words) {
        return "SYSTEM:cd " + d.path() + " && " + mvtest::bin("molvane") + " --stdio --verbose --speed 19200 " + words +
               " 2>err,pipes";
    };
    auto [status, output] = mvtest::run(
        {"/bin/sh", "-c", "exec setsid -w socat \"$0\" \"$1\"", side(rx, "/rx/bbs"), side(tx, "/tx/bbs DATA.BIN")}, {},
        120);
    EXPECT_EQ(status, 0) << output;
    for (const auto* d : {&tx, &rx}) {
        const std::string err = mvtest::read_file(d->file("err"));
        SCOPED_TRACE(err);
        size_t end = err.find("DATA.BIN: done (Normal end), 12000/12000 bytes in ");
        ASSERT_NE(end, std::string::npos);
        double seconds = std::stod(err.substr(end + 50));
        size_t lines = 0;
        for (size_t at = err.find("/12000 bytes, "); at != std::string::npos; at = err.find("/12000 bytes, ", at + 1))
            ++lines;
        EXPECT_GE(lines, 2u);
        EXPECT_LE(double(lines), seconds * 4 + 2);
    }
}

}  // namespace
