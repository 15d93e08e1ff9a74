// The tty back end against real pty pairs: the test holds the master side.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "line_test_util.h"
#include "platform/boot.h"
#include "platform/devices/line.h"
#include "platform/devices/uart8250.h"
#include "platform/host/line_backends.h"
#include "platform/host/line_open.h"
#include "platform/host/tty_settings.h"
#include "platform/pc.h"

namespace {

using namespace mvtest;

// Owns both descriptors of a pty. When openpty() fails, path stays empty, so a test can assert on
// it before opening anything. Keeping the slave open here as well means that closing the line
// under test does not hang the pty up, and the master can still read what was sent.
struct PtyPair {
    int master = -1, slave = -1;
    std::string path;
    PtyPair() {
        char name[256] = {};
        if (openpty(&master, &slave, name, nullptr, nullptr) == 0) path = name;
    }
    ~PtyPair() {
        if (master >= 0) close(master);
        if (slave >= 0) close(slave);
    }
    // Reads through the test's own slave descriptor. Termios settings belong to the tty and not to
    // a descriptor, so this shows what the back end set through its separate open of the same
    // path.
    termios settings() const {
        termios t{};
        tcgetattr(slave, &t);
        return t;
    }
};

void set_format(int fd, speed_t speed, tcflag_t cflags) {
    termios t{};
    tcgetattr(fd, &t);
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    // The old size, parity and stop bits are cleared first, because CSIZE is a multi-bit field:
    // OR-ing CS7 into a leftover CS8 would still read as CS8.
    t.c_cflag = (t.c_cflag & ~tcflag_t(CSIZE | PARENB | PARODD | CSTOPB)) | cflags;
    tcsetattr(fd, TCSANOW, &t);
}

TEST(TtyLine, StartsWithTheTtysSpeedAndFormatAndGoesRaw) {
    PtyPair pty;
    ASSERT_FALSE(pty.path.empty());
    set_format(pty.slave, B2400, CS8 | CSTOPB);  // a pty keeps 8 data bits and no parity whatever it is told
    auto line = pc::host::open_line(1, pty.path);
    pc::LineFormat f = line->current_format();
    EXPECT_EQ(f.bps, 2400u);
    EXPECT_EQ(f.data_bits, 8);
    EXPECT_EQ(f.stop_bits, 2);
    termios t = pty.settings();
    // Any of these flags left on would change the byte stream: ICANON holds input back until a
    // line end, ECHO sends it back, and ISIG turns 0x03 into a signal.
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(t.c_iflag & (IXON | ICRNL), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_NE(t.c_cflag & CLOCAL, 0u) << "a carrier loss must not hang the tty up";
}

// Works on a termios structure in memory with no device behind it, so the parities and short data
// sizes that a pty would not keep can be checked too. Each case goes both ways: format to flags,
// then flags back to an equal format.
TEST(TtySettings, FormatsMapToTermiosAndBack) {
    struct Case {
        pc::LineFormat f;
        speed_t speed;
        tcflag_t cflags;
    } cases[] = {
        {{9600, 8, pc::Parity::none, 1}, B9600, CS8},
        {{2400, 7, pc::Parity::even, 1}, B2400, CS7 | PARENB},
        {{300, 8, pc::Parity::odd, 2}, B300, CS8 | PARENB | PARODD | CSTOPB},
        {{1800, 5, pc::Parity::none, 1}, B1800, CS5},
        {{38400, 6, pc::Parity::mark, 1}, B38400, CS6 | PARENB | PARODD | CMSPAR},
        {{57600, 7, pc::Parity::space, 1}, B57600, CS7 | PARENB | CMSPAR},
        {{4000000, 8, pc::Parity::none, 1}, B4000000, CS8},
    };
    // Masks out CREAD and CLOCAL, which the start value carries and the conversion must leave
    // alone.
    constexpr tcflag_t kFormatBits = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB;
    for (const auto& c : cases) {
        termios t{};
        // Starting from CS8 proves that the size field is replaced: CS8 has both CSIZE bits set,
        // so the CS5 and CS7 cases would fail if the new size were merely OR-ed in.
        t.c_cflag = CREAD | CLOCAL | CS8;
        pc::host::apply_termios_format(t, c.f);
        EXPECT_EQ(cfgetospeed(&t), c.speed) << c.f.bps;
        EXPECT_EQ(t.c_cflag & kFormatBits, c.cflags) << c.f.bps;
        EXPECT_NE(t.c_cflag & CLOCAL, 0u) << "other flags stay";
        EXPECT_EQ(pc::host::termios_format(t), c.f) << c.f.bps;
    }
    EXPECT_EQ(pc::host::speed_for_bps(110), B110);
    // 16457 lies 2743 below 19200 but 6857 above 9600, so it goes up.
    EXPECT_EQ(pc::host::speed_for_bps(16457), B19200) << "115200 / 7: the nearest rate termios has";
    EXPECT_EQ(pc::host::speed_for_bps(134), B134);
}

// The path from a guest's port writes to the host tty: COM2's registers sit at 0x2F8, the UART
// turns divisor and LCR into a line format, and the back end turns that into termios. The rate is
// 115200 / divisor, so 12 gives 9600, 857 gives about 134.4 and 1047 about 110.
TEST(TtyLine, TheUartsDivisorAndLcrSetTheTermiosSpeed) {
    PtyPair pty;
    pc::MachineConfig cfg;
    cfg.clock = pc::ClockKind::virtual_clock;
    pc::boot(cfg);
    pc::attach_line(2, pc::host::open_line(2, pty.path));
    struct Case {
        uint16_t divisor;
        uint8_t lcr;
        speed_t speed;
        tcflag_t cflags;  // of those a pty keeps
    } cases[] = {
        {12, 0x03, B9600, 0}, {1, 0x03, B115200, 0},     {1047, 0x03, B110, 0}, {857, 0x03, B134, 0},
        {3, 0x1A, B38400, 0}, {384, 0x07, B300, CSTOPB}, {64, 0x03, B1800, 0},
    };
    for (const auto& c : cases) {
        // Bit 7 of the LCR (DLAB) maps the divisor latch onto 0x2F8 and 0x2F9. Without it the next
        // two writes would go to the transmit and interrupt enable registers. The last write, with
        // bit 7 clear, sets the format and switches the latch off again.
        pc::out8(0x2FB, 0x80);
        pc::out8(0x2F8, uint8_t(c.divisor & 0xFF));
        pc::out8(0x2F9, uint8_t(c.divisor >> 8));
        pc::out8(0x2FB, c.lcr);
        // Nothing is pumped in between, so the tty must have the new settings by the time the port
        // write returns.
        termios t = pty.settings();
        EXPECT_EQ(cfgetospeed(&t), c.speed) << c.divisor;
        EXPECT_EQ(t.c_cflag & CSTOPB, c.cflags) << c.divisor;
    }
    pc::detach_line(2);
}

TEST(TtyLine, CarriesBytesBothWaysUntouched) {
    PtyPair pty;
    auto line = pc::host::open_line(1, pty.path);
    std::vector<uint8_t> all;
    // All 256 values include those a cooked tty would swallow or translate: 0x03, 0x0D, 0x11, 0x13
    // and 0x7F.
    for (int i = 0; i < 256; ++i) all.push_back(uint8_t(i));
    send_all(*line, all);
    EXPECT_EQ(read_n(pty.master, all.size()), all);
    write_all(pty.master, all);
    EXPECT_EQ(receive_n(*line, all.size()), all);
}

TEST(TtyLine, APtyHasNoModemLinesSoTheyReadAsPresent) {
    PtyPair pty;
    auto line = pc::host::open_line(1, pty.path);
    // The request has no wires to act on here, and it must not turn the line into a dead one: the
    // inputs are read right after it.
    line->set_modem_out(true, false);
    pc::ModemIn m = line->modem_in(tick_ns());
    EXPECT_TRUE(m.dcd && m.cts && m.dsr);
}

TEST(TtyLine, ClosingWaitsForTheBytesAndNeverFlushesThem) {
    PtyPair pty;
    auto line = pc::host::open_line(1, pty.path);
    std::vector<uint8_t> last(300, 0x06);
    for (uint8_t b : last) line->send(b, 0);  // gathered, not yet written
    // drain() has to come before the line is destroyed, because the 300 bytes may still sit in the
    // back end's own buffer.
    line->drain();
    line.reset();
    EXPECT_EQ(read_n(pty.master, last.size()), last) << "nothing the program sent was thrown away";
}

TEST(TtyLine, ADeviceThatGoesAwayIsACarrierLoss) {
    PtyPair pty;
    auto line = pc::host::open_line(1, pty.path);
    // Both of the test's ends must go: closing the master hangs up the back end's descriptor.
    // Setting the members to -1 keeps the destructor from closing a number that may have been
    // reused since.
    close(pty.master);
    pty.master = -1;
    close(pty.slave);
    pty.slave = -1;
    EXPECT_TRUE(pump(*line, [&] {
        // Reading is what lets the back end meet the hangup, so receive() comes before each look
        // at DCD.
        line->receive(tick_ns());
        return !line->modem_in(tick_ns()).dcd;
    }));
    EXPECT_TRUE(line->send(0x41, tick_ns())) << "bytes for a dead line go nowhere instead of blocking";
}

TEST(TtyLine, ASecondCopyIsRefusedWithAClearMessage) {
    PtyPair pty;
    auto first = pc::host::open_line(1, pty.path);
    // A refused open still yields a line object, so the caller can use it without a null test. The
    // reason is fetched separately through last_problem().
    auto second = pc::host::open_line(2, pty.path);
    std::string msg = last_problem();
    EXPECT_NE(msg.find("COM2 (" + pty.path + ")"), std::string::npos) << msg;
    EXPECT_NE(msg.find("locked"), std::string::npos) << msg;
    EXPECT_FALSE(second->modem_in(tick_ns()).dcd) << "reads as carrier lost";
    // The switch is global to the process, so it goes back on right after the open. With it off,
    // the third open succeeds although the first line still holds its lock.
    pc::host::set_line_locking(false);  // as MOLHALT does
    auto third = pc::host::open_line(3, pty.path);
    pc::host::set_line_locking(true);
    EXPECT_TRUE(third->modem_in(tick_ns()).dcd);
}

// "Held by another program" belongs to the port whose open was refused: a free
// line opened later in the same process, on another port or on the same port
// once the holder lets go, is not busy.
TEST(TtyLine, ARefusedOpenMarksOnlyItsOwnPortBusy) {
    PtyPair held, free_line, third;
    ASSERT_FALSE(held.path.empty() || free_line.path.empty() || third.path.empty());
    // A flock lock belongs to the open file description, not to the process, so the test can play
    // the other program: the port's own open of the same path conflicts with this one.
    ASSERT_EQ(flock(held.slave, LOCK_EX | LOCK_NB), 0);
    // The variables give each port its device: COM1 is the held pty, COM2 and COM3 are free. They
    // are in place before boot and before any port is opened.
    setenv("MOLVANE_COM1", held.path.c_str(), 1);
    setenv("MOLVANE_COM2", free_line.path.c_str(), 1);
    setenv("MOLVANE_COM3", third.path.c_str(), 1);
    pc::MachineConfig cfg;
    cfg.clock = pc::ClockKind::virtual_clock;
    pc::boot(cfg);

    pc::open_line_at(0x3F8);
    EXPECT_TRUE(pc::line_busy_at(0x3F8));
    EXPECT_TRUE(pc::line_busy(1));
    pc::open_line_at(0x2F8);
    EXPECT_FALSE(pc::line_busy_at(0x2F8)) << "a free line opened after a refused one";
    EXPECT_TRUE(pc::attached_line(2)->modem_in(tick_ns()).dcd);
    EXPECT_TRUE(pc::line_busy(1)) << "the refused port stays refused";

    // A refusal noted by an open outside the ports is no port's.
    auto direct = pc::host::open_line(3, held.path);
    pc::open_line_at(0x3E8);
    EXPECT_FALSE(pc::line_busy(3));

    // The holder lets go: the port's next open takes the line.
    ASSERT_EQ(flock(held.slave, LOCK_UN), 0);
    // The refused line is dropped first, and the busy mark goes with it, so the open below starts
    // afresh.
    pc::close_lines();
    EXPECT_FALSE(pc::line_busy(1)) << "a port without a line is not busy";
    pc::open_line_at(0x3F8);
    EXPECT_FALSE(pc::line_busy_at(0x3F8));
    EXPECT_TRUE(pc::attached_line(1)->modem_in(tick_ns()).dcd);
    pc::close_lines();
    // The environment outlives the test, and later tests in this process must not find these
    // devices.
    unsetenv("MOLVANE_COM1");
    unsetenv("MOLVANE_COM2");
    unsetenv("MOLVANE_COM3");
}

TEST(TtyLine, PermissionDeniedNamesThePathAndTheDialoutGroup) {
    PtyPair pty;
    ASSERT_EQ(chmod(pty.path.c_str(), 0600), 0);
    // Root passes file mode checks, so it has to borrow another identity for the open. An ordinary
    // user owns the pty, so mode 0000 is needed to lock out the owner as well.
    bool root = geteuid() == 0;
    if (root) {
        setfsuid(65534);  // check file access as nobody; capabilities go with it
    } else {
        ASSERT_EQ(chmod(pty.path.c_str(), 0000), 0);
    }
    auto line = pc::host::open_line(1, pty.path);
    // Restored at once, before any check can end the test, so that the following tests keep their
    // access.
    if (root) setfsuid(0);
    std::string msg = last_problem();
    EXPECT_NE(msg.find("COM1 (" + pty.path + ")"), std::string::npos) << msg;
    EXPECT_NE(msg.find("Permission denied"), std::string::npos) << msg;
    EXPECT_NE(msg.find("dialout"), std::string::npos) << msg;
    EXPECT_FALSE(line->modem_in(tick_ns()).dcd);
}

TEST(TtyLine, ClocalMakesDcdPresentAndAMissingDeviceIsReported) {
    // The option after the comma is cut off before the path is opened and reported: the message
    // below names the device alone.
    auto line = pc::host::open_line(4, "/dev/molvane-no-such-tty,clocal");
    std::string msg = last_problem();
    EXPECT_NE(msg.find("COM4 (/dev/molvane-no-such-tty)"), std::string::npos) << msg;
    EXPECT_NE(msg.find("No such file"), std::string::npos) << msg;
    PtyPair pty;
    auto ok = pc::host::open_line(1, pty.path + ",clocal");
    EXPECT_TRUE(ok->modem_in(tick_ns()).dcd);
}

TEST(PtyLine, CreatesAPtyForAnotherProgram) {
    std::string error;
    auto line = pc::host::make_pty_line(1, {}, error);
    ASSERT_TRUE(line) << error;
    // O_NOCTTY keeps this pty from becoming the test's controlling terminal, where closing it
    // could bring a hangup signal.
    int far = open(line->path().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(far, 0);
    termios t{};
    tcgetattr(far, &t);
    // The test has set nothing on this descriptor, so the raw mode must come from make_pty_line()
    // itself.
    EXPECT_EQ(t.c_lflag & ICANON, 0u) << "raw for a plain reader";
    send_all(*line, {0x0D, 0x0A, 0xFF, 0x00});
    EXPECT_EQ(read_n(far, 4), std::vector<uint8_t>({0x0D, 0x0A, 0xFF, 0x00}));
    // 0x11 and 0x13 are XON and XOFF. With IXON left on, the tty would take them as flow control
    // and they would not arrive.
    write_all(far, {0x11, 0x13});
    EXPECT_EQ(receive_n(*line, 2), std::vector<uint8_t>({0x11, 0x13}));
    // With the last slave descriptor closed, a read on a pty master fails as if hung up. The line
    // must not report that as a lost carrier.
    close(far);
    EXPECT_TRUE(line->modem_in(tick_ns()).dcd) << "the pty stays, its users may come and go";
}

}  // namespace
