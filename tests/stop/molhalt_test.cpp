// MOLHALT: the argument rule, the two messages, ten CAN bytes into the port's
// UART, and a line that is left exactly as the other program set it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/devices/uart8250.h"
#include "platform/pc.h"
#include "stop/molhalt.h"
#include "support/e2e_support.h"
#include "support/process.h"

namespace {

// Both texts are compared with the whole output, so any extra line or changed blank fails the
// test.
const std::string kFirst = "\nMOLHALT p , p = 1,2,3,4 the port.\n";
const std::string kSecond = "Input port 1 to 4 (com1 to com4)\nExample: stop 2.\n\n";

std::pair<int, std::string> molhalt(const std::vector<std::string>& args, const std::string& com2 = "") {
    std::vector<std::string> argv = {mvtest::bin("molhalt")};
    argv.insert(argv.end(), args.begin(), args.end());
    mvtest::Options opt;
    opt.stdin_null = true;
    mvtest::TempDir none;
    // All four ports point at a file that does not exist. A COM2 given by the caller is added
    // after these entries and has to take precedence over the earlier one.
    for (int com = 1; com <= 4; ++com)  // nothing of this machine is touched unless a test says so
        opt.env.push_back({"MOLVANE_COM" + std::to_string(com), none.file("absent")});
    if (!com2.empty()) opt.env.push_back({"MOLVANE_COM2", com2});
    return mvtest::run(argv, opt, 30);
}

TEST(MolhaltProgram, MessagesAndStatusesForTheArgument) {
    auto [status, out] = molhalt({});
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, kFirst);
    // These are the numbers just outside 1 to 4 and two arguments that do not begin with a digit.
    // The status is 0 even so; 24 is kept for a run that sent its bytes.
    for (const char* arg : {"0", "5", "com2", "-1"}) {
        auto [st, text] = molhalt({arg});
        EXPECT_EQ(st, 0) << arg;
        EXPECT_EQ(text, kSecond) << arg;
    }
}

TEST(MolhaltProgram, TenCanBytesGoOutAndTheLineIsLeftAsItWas) {
    int master = -1, slave = -1;
    char name[128];
    // The test holds the slave side open throughout, so the line stays up after the program closes
    // it and its settings can still be read.
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    termios set{};
    ASSERT_EQ(tcgetattr(slave, &set), 0);
    // Raw mode keeps the terminal layer from acting on or changing the 0x18 bytes.
    cfmakeraw(&set);
    cfsetspeed(&set, B2400);
    set.c_cflag |= CSTOPB;  // an unusual format that must survive
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &set), 0);
    // The settings are read back instead of reusing the requested ones, since a terminal driver
    // may accept a request only in part.
    termios before{};
    tcgetattr(slave, &before);

    auto [status, out] = molhalt({" 2x"}, name);  // blanks, then digits up to the first other character
    EXPECT_EQ(status, 24) << out;
    EXPECT_EQ(out, "");
    std::string got;
    // Without blocking reads, a short output fails after about a second instead of hanging the
    // test. The buffer is larger than ten bytes, so surplus bytes that arrive in the same read
    // fail the comparison too.
    fcntl(master, F_SETFL, O_NONBLOCK);
    for (int i = 0; i < 100 && got.size() < 10; ++i) {
        char buf[64];
        ssize_t n = read(master, buf, sizeof buf);
        if (n > 0) got.append(buf, size_t(n));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(got, std::string(10, '\x18'));
    termios after{};
    tcgetattr(slave, &after);
    EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    close(slave);
    close(master);
}

TEST(MolhaltProgram, ALineThatCannotBeOpenedIsReportedWithANonZeroStatus) {
    auto [status, out] = molhalt({"2"});
    // Status 0 belongs to the argument messages and 24 to success, so a failed open must differ
    // from both.
    EXPECT_NE(status, 0);
    EXPECT_NE(status, 24);
    EXPECT_NE(out.find("COM2 ("), std::string::npos) << out;
    EXPECT_NE(out.find("cannot be opened"), std::string::npos) << out;
}

// A UART whose transmitter is free only every third look at its line status.
struct RecordingUart {
    std::vector<std::pair<char, uint8_t>> trace;  // ('r', LSR value) or ('w', byte)
    int looks = 0;
};
// The port handlers are plain functions, so they share their record through this global; the test
// clears it before the run.
RecordingUart recording;

uint8_t record_read(uint16_t port, void*) {
    if (port != 0x2FD) return 0xFF;
    // Looks 1 and 2 give 0x00 and look 3 gives 0x60, which includes the 0x20 bit for an empty
    // holding register. The count runs on across writes, so each byte has to wait afresh.
    uint8_t v = (++recording.looks % 3 == 0) ? 0x60 : 0x00;
    recording.trace.push_back({'r', v});
    return v;
}
void record_write(uint16_t port, uint8_t value, void*) {
    // Only writes to the data register at the base address enter the trace.
    if (port == 0x2F8) recording.trace.push_back({'w', value});
}

TEST(MolhaltOnTheVirtualPc, EveryByteFollowsALookAtTheLineStatusWithTheTransmitterFree) {
    pc::MachineConfig cfg;
    cfg.clock = pc::ClockKind::virtual_clock;
    pc::reset_machine(cfg);
    recording = {};
    pc::map_ports(0x2F8, 8, record_read, record_write, nullptr);
    const char* argv[] = {"molhalt", "2", nullptr};
    EXPECT_EQ(molhalt_main(2, argv), 24);
    int writes = 0;
    for (size_t i = 0; i < recording.trace.size(); ++i) {
        if (recording.trace[i].first != 'w') continue;
        ++writes;
        EXPECT_EQ(recording.trace[i].second, 0x18);
        // This guards the i - 1 below, which would wrap round for a write at the very start of the
        // trace.
        ASSERT_GT(i, 0u);
        EXPECT_EQ(recording.trace[i - 1].first, 'r');
        // The entry directly before each write must be a look that found the transmitter free, so
        // one such look cannot serve two bytes.
        EXPECT_TRUE(recording.trace[i - 1].second & 0x20) << "written while the transmitter was busy";
    }
    EXPECT_EQ(writes, 10);
    // Ten bytes at three looks each: polling stops at the first free reading and is not repeated
    // after the last byte.
    EXPECT_EQ(recording.looks, 30);
}

// MOLHALT on either side's port: both programs end within a few seconds
// (well inside the receiver's 15-second time-out), the working file kept.
TEST(MolhaltEndToEnd, OnEitherSidesPortBothSidesEndSoonAndTheWorkingFileStays) {
    for (bool senders_port : {true, false}) {
        SCOPED_TRACE(senders_port ? "the sender's port" : "the receiver's port");
        mvtest::TempDir tx, rx;
        // At 9600 bit/s and ten bits a byte, 40000 bytes need over 40 seconds, so the transfer is
        // still under way when the halt comes.
        mvtest::write_file(tx.file("LONG.BIN"), mvtest::random_data(40000, 3));
        mvtest::Cable cable({"--bps", "9600"});
        auto r = mvtest::start(rx.path(), cable.b, {"/p=1/b=9600/rx/bios"});
        auto s = mvtest::start(tx.path(), cable.a, {"/p=1/b=9600/tx/bios", "LONG.BIN"});
        // Waits up to a minute for 2000 bytes in the working file, so that the halt falls in the
        // middle of the data and not in the opening exchange.
        for (int i = 0; i < 600 && mvtest::read_file(rx.file("LONG.BAD")).size() < 2000; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        mvtest::Options opt;
        opt.stdin_null = true;
        opt.env = {{"MOLVANE_COM1", senders_port ? cable.a : cable.b}};
        auto [status, out] = mvtest::run({mvtest::bin("molhalt"), "1"}, opt, 30);
        EXPECT_EQ(status, 24) << out;
        // The time runs from the end of molhalt until both programs are gone. The waits allow 60
        // seconds each so that a slow end is reported as a measured time.
        auto halted = std::chrono::steady_clock::now();
        EXPECT_NE(r.wait(60), 0) << r.output();
        EXPECT_NE(s.wait(60), 0) << s.output();
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - halted).count();
        EXPECT_LT(seconds, 12.0);
        EXPECT_NE(r.output().find("Ctrl-X abort"), std::string::npos) << r.output();
        EXPECT_NE(s.output().find("Ctrl-X abort"), std::string::npos) << s.output();
        // The partial data stays under the working name, and the final name must not appear for an
        // incomplete file.
        EXPECT_TRUE(mvtest::file_exists(rx.file("LONG.BAD")));
        EXPECT_FALSE(mvtest::file_exists(rx.file("LONG.BIN")));
    }
}

}  // namespace
