// A receiving copy ended by a signal in the middle of a file keeps every
// checked byte in its working file, and the next run resumes from there.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "support/e2e_support.h"

namespace {

using mvtest::Cable;
using mvtest::file_exists;
using mvtest::read_file;
using mvtest::start;
using mvtest::write_file;

class EndedBySignal : public ::testing::TestWithParam<int> {
  protected:
    mvtest::TempDir tx, rx;
};

// The receiver's b_ack asking for the data from `offset`, under header byte 22.
std::string ack_from(uint32_t offset) {
    std::string ack("\x16\x06", 2);
    for (int i = 0; i < 4; ++i) ack += char((offset >> (8 * i)) & 0xFF);
    return ack;
}

TEST_P(EndedBySignal, TheWorkingFileHoldsTheCheckedDataAndTheNextRunResumes) {
    const int sig = GetParam();
    // Text without byte 22 keeps the header byte at 22 for the b_ack below.
    const std::string data = mvtest::text_data(14000, 4);
    write_file(tx.file("REPORT.TXT"), data);
    {
        Cable cable({"--bps", "9600"}, tx.file("capture1"));
        auto r = start(rx.path(), cable.b, {"/p=1/b=9600/rx/bios"});
        auto s = start(tx.path(), cable.a, {"/p=1/b=9600/tx/bios", "REPORT.TXT"});
        for (int i = 0; i < 600 && !file_exists(rx.file("REPORT.BAD")); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_TRUE(file_exists(rx.file("REPORT.BAD"))) << r.output();
        // Some blocks in, far fewer than the 8 KB the working file's buffer
        // holds before it writes on its own.
        for (int i = 0; i < 600 && mvtest::captured(tx.file("capture1"), "A>B", "rx").size() < 4000; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        r.proc->signal(sig);
        EXPECT_EQ(r.wait(30), -1000 - sig) << "ended by its signal, in time\n" << r.output();
        s.proc->signal(SIGTERM);
        s.wait(30);
    }
    const std::string partial = read_file(rx.file("REPORT.BAD"));
    ASSERT_GT(partial.size(), 0u) << "the checked data reached the working file";
    ASSERT_LT(partial.size(), data.size());
    EXPECT_EQ(partial, data.substr(0, partial.size()));

    Cable cable({"--bps", "9600"}, tx.file("capture2"));
    auto r = start(rx.path(), cable.b, {"/p=1/b=9600/rx/bios"});
    auto s = start(tx.path(), cable.a, {"/p=1/b=9600/tx/bios", "REPORT.TXT"});
    EXPECT_EQ(s.wait(), 0) << s.output();
    EXPECT_EQ(r.wait(), 0) << r.output();
    cable.finish();
    EXPECT_EQ(read_file(rx.file("REPORT.TXT")), data);
    EXPECT_NE(mvtest::captured(tx.file("capture2"), "B>A", "tx").find(ack_from(uint32_t(partial.size()))),
              std::string::npos)
        << "the resume starts where the data stopped";
}

INSTANTIATE_TEST_SUITE_P(Signals, EndedBySignal, ::testing::Values(SIGHUP, SIGTERM, SIGINT),
                         [](const ::testing::TestParamInfo<int>& i) {
                             return std::string(i.param == SIGHUP ? "HUP" : i.param == SIGTERM ? "TERM" : "INT");
                         });

// The far program stops reading (stopped, not gone: the cable stays up):
// the buffers fill, the transmitter takes no more, and after the longest
// data-stream time-out of no progress the sender ends as a lost carrier.
TEST(StalledLine, ASenderWhoseFarEndStopsReadingEndsAsALostCarrier) {
    mvtest::TempDir tx, rx;
    write_file(tx.file("BIG.BIN"), mvtest::random_data(1000000, 6));
    // Without "/b=" both take the ptys' own speed, 38400 bit/s.
    Cable cable({"--bps", "38400"});
    auto r = start(rx.path(), cable.b, {"/p=1/rx/bios"});
    auto s = start(tx.path(), cable.a, {"/p=1/tx/bios", "BIG.BIN"});
    // The data is moving (the working file's first buffer went to disk).
    for (int i = 0; i < 900 && read_file(rx.file("BIG.BAD")).size() < 8192; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_GE(read_file(rx.file("BIG.BAD")).size(), 8192u) << r.output();
    r.proc->signal(SIGSTOP);
    // The ptys' buffers (some 100 KB) at 3840 bytes a second, then 15 s of no progress.
    const int status = s.wait(200);
    r.proc->signal(SIGKILL);
    r.proc->signal(SIGCONT);
    r.wait(30);
    EXPECT_EQ(status, 2) << s.output();
    EXPECT_NE(s.output().find("Carrier?"), std::string::npos) << s.output();
}

}  // namespace
