// The modem bridge: a pty for a program beside MOLVANE, wired to a line whose
// far end is one side of a socket pair.
#include "platform/host/modem_bridge.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/boot.h"
#include "platform/devices/line.h"
#include "platform/host/line_open.h"
#include "platform/host/tty_settings.h"
#include "platform/pc.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr int kHostLimitMs = 60000;  // never reached when all is well
constexpr uint16_t kCom1 = 0x3F8;

// Forwards to a real line and keeps what the bridge asked of it.
class SpyLine : public pc::LineBackend {
  public:
    // Takes ownership of the real line. The public members below are the test's window: lists of
    // what the bridge did, and a switch to take CTS away. Calls that are not recorded still have
    // to be forwarded, timing and descriptor hooks included, or the real line would not be served.
    explicit SpyLine(std::unique_ptr<pc::LineBackend> inner) : inner_(std::move(inner)) {}
    // Every set_format() call in order, repeats included. Rig empties it after its own setup, so
    // its size counts what the bridge did.
    std::vector<pc::LineFormat> formats;
    // Pairs of (DTR, RTS), one for each call. Entries made by the bridge's start stay in, so tests
    // can look at back() straight away.
    std::vector<std::pair<bool, bool>> modem_out;
    bool cts = true;    // what the line's far end says
    int cts_looks = 0;  // modem_in() calls while cts is false

    pc::LineFormat current_format() override { return inner_->current_format(); }
    void set_format(const pc::LineFormat& f) override {
        formats.push_back(f);
        inner_->set_format(f);
    }
    void set_modem_out(bool dtr, bool rts) override {
        modem_out.emplace_back(dtr, rts);
        inner_->set_modem_out(dtr, rts);
    }
    void set_break(bool on) override { inner_->set_break(on); }
    pc::ModemIn modem_in(uint64_t now) override {
        pc::ModemIn m = inner_->modem_in(now);
        // The switch can take CTS away but cannot make it up: the inner line has to report it too.
        m.cts = m.cts && cts;
        if (!cts) ++cts_looks;
        return m;
    }
    int receive(uint64_t now) override { return inner_->receive(now); }
    bool send(uint8_t b, uint64_t now) override { return inner_->send(b, now); }
    void flush(uint64_t now) override { inner_->flush(now); }
    uint64_t next_event_ns() override { return inner_->next_event_ns(); }
    void service(uint64_t now) override { inner_->service(now); }
    int wait_fd() override { return inner_->wait_fd(); }
    short wait_events() override { return inner_->wait_events(); }
    void fd_ready(uint64_t now) override { inner_->fd_ready(now); }
    void drain() override { inner_->drain(); }
    bool wants_pacing() const override { return inner_->wants_pacing(); }

  private:
    std::unique_ptr<pc::LineBackend> inner_;
};

// Repeatable pseudo-random bytes, so a lost, doubled or swapped byte shows up in a comparison.
// They come from bits 16 to 23 because the low bits of such a generator repeat after short
// periods. With seed 1, x becomes 1103527590 and the first byte is 198.
Bytes pattern(size_t n, uint32_t seed) {
    Bytes b(n);
    uint32_t x = seed;
    for (auto& v : b) {
        x = x * 1103515245u + 12345u;
        v = uint8_t(x >> 16);
    }
    return b;
}

// The terminating zero is left out, so the sizes the tests wait for are plain character counts.
Bytes text(const char* s) { return Bytes(s, s + std::strlen(s)); }

// Whatever is there to read now (non-blocking descriptors).
void read_some(int fd, Bytes& into) {
    uint8_t buf[8192];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        // An empty buffer, an end of file and an error all end the loop alike, and what was read
        // before stays in `into`. On a blocking descriptor this loop would hang once the data ran
        // out.
        if (n <= 0) return;
        into.insert(into.end(), buf, buf + n);
    }
}

// Progress lives in the caller's `done`, so a call that stops at a full buffer can be repeated
// later and goes on from the same byte.
void write_some(int fd, const Bytes& b, size_t& done) {
    while (done < b.size()) {
        ssize_t n = write(fd, b.data() + done, b.size() - done);
        if (n <= 0) return;
        done += size_t(n);
    }
}

// Does not run the machine, so when called on the machine's own thread the bytes must fit the
// kernel's buffers: nothing empties them meanwhile. The longest use here is 3000 bytes. At the
// time limit it returns silently, and the caller's later checks have to notice.
void write_all(int fd, const Bytes& b) {
    size_t done = 0;
    for (auto end = Clock::now() + std::chrono::milliseconds(kHostLimitMs); done < b.size() && Clock::now() < end;) {
        write_some(fd, b, done);
        pollfd p{fd, POLLOUT, 0};
        poll(&p, 1, 10);
    }
}

// Runs the machine (its idle sleep serves the bridge) until pred() holds.
template <class Pred>
bool run_until(Pred pred) {
    // The limit is host time even when the machine has a virtual clock, so a condition that never
    // comes true ends the test instead of hanging it.
    auto end = Clock::now() + std::chrono::milliseconds(kHostLimitMs);
    while (!pred()) {
        // pred() is called once per batch of 300 steps, and many callers do their reading and
        // writing in it. It must therefore bear being called again and again.
        for (int i = 0; i < 300; ++i) pc::interrupt_point();
        // One last call, so a condition met in the final batch still counts.
        if (Clock::now() > end) return pred();
    }
    return true;
}

// Measures machine time, not host time: on the virtual clock two seconds may pass in far less. It
// is used to give the bridge a chance to do something it should not.
void run_for(uint64_t ns) {
    uint64_t end = pc::now_ns() + ns;
    run_until([&] { return pc::now_ns() >= end; });
}

// A machine, a line over a socket pair (far: the other end) and the bridge on it.
struct Rig {
    int far = -1;
    // Borrowed from `line`, which owns the object after the move in the constructor.
    SpyLine* spy = nullptr;
    std::unique_ptr<pc::LineBackend> line;
    // Declared after `line` so that it is destroyed first: the bridge was started with a bare
    // pointer to that line.
    pc::host::ModemBridge bridge;

    Rig(pc::ClockKind clock, const std::string& line_options, const pc::LineFormat* start = nullptr) {
        pc::MachineConfig cfg;
        cfg.clock = clock;
        pc::boot(cfg);
        int sv[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
        far = sv[1];
        // read_some() and write_some() rely on a non-blocking descriptor to know when to stop.
        fcntl(far, F_SETFL, fcntl(far, F_GETFL) | O_NONBLOCK);
        auto spied = std::make_unique<SpyLine>(pc::host::line_from_fd(1, sv[0], line_options));
        spy = spied.get();
        // The starting format has to be on the line before the bridge starts, since the bridge's
        // pty takes its first settings from the line. Clearing the list then hides this call from
        // the tests' counts.
        if (start) spied->set_format(*start);
        spied->formats.clear();
        line = std::move(spied);
        std::string error;
        EXPECT_TRUE(bridge.start(line.get(), error)) << error;
        // From here on the machine's idle work serves the bridge, so it must have been started by
        // now.
        pc::add_device(&bridge);
    }
    ~Rig() {
        // The machine lets go of the bridge before either is destroyed. Detaching port 1 also
        // covers a test that left early with the line lent to the UART, and pacing is a global
        // setting that some tests turn off.
        pc::remove_device(&bridge);
        pc::detach_line(1);
        if (far >= 0) close(far);
        pc::set_line_pacing(true);
    }
    // Opens the pty as the outside program would. The caller closes the descriptor.
    int open_modem() const { return open(bridge.path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); }
};

// Writes `out` to fd while reading `expect_n` bytes from it, with poll.
Bytes exchange(int fd, const Bytes& out, size_t expect_n) {
    Bytes got;
    size_t done = 0;
    auto end = Clock::now() + std::chrono::milliseconds(kHostLimitMs);
    while ((done < out.size() || got.size() < expect_n) && Clock::now() < end) {
        // POLLOUT is asked for just while there is something left to write. A writable descriptor
        // would otherwise make each poll return at once and turn the wait for input into a busy
        // loop.
        pollfd p{fd, short(POLLIN | (done < out.size() ? POLLOUT : 0)), 0};
        if (poll(&p, 1, 100) <= 0) continue;
        if (p.revents & POLLOUT) write_some(fd, out, done);
        if (p.revents & POLLIN) read_some(fd, got);
    }
    return got;
}

TEST(ModemBridge, OneMebibyteEachWayAtOnceArrivesInOrder) {
    Rig rig(pc::ClockKind::host, "115200");
    pc::set_line_pacing(false);  // as fast as the host goes: the test does not wait on the line rate
    const Bytes from_program = pattern(1 << 20, 1), from_line = pattern(1 << 20, 2);
    int modem = rig.open_modem();
    ASSERT_GE(modem, 0);
    Bytes program_got, far_got;
    // Each thread fills its own buffer and then counts itself done. The buffers are compared after
    // both joins, so they need no lock.
    std::atomic<int> done{0};
    std::thread program([&] {
        program_got = exchange(modem, from_program, from_line.size());
        ++done;
    });
    std::thread peer([&] {
        far_got = exchange(rig.far, from_line, from_program.size());
        ++done;
    });
    // The main thread is the machine, and the two others are the programs at either end. Should
    // this time out, the joins still return, because exchange() has a limit of its own.
    EXPECT_TRUE(run_until([&] { return done == 2; }));
    program.join();
    peer.join();
    close(modem);
    EXPECT_EQ(far_got.size(), from_program.size());
    EXPECT_EQ(program_got.size(), from_line.size());
    EXPECT_TRUE(far_got == from_program) << "program to line: bytes changed or out of order";
    EXPECT_TRUE(program_got == from_line) << "line to program: bytes changed or out of order";
}

// On the virtual clock the time from the first byte's arrival to the last one's
// is the line's: never faster, and not slower than a little slack allows.
struct PaceCase {
    uint32_t bps;
    // True sends from the program's pty to the line's far end, false the other way.
    bool to_line;
};

class ModemBridgePace : public ::testing::TestWithParam<PaceCase> {};

TEST_P(ModemBridgePace, BytesGoAtTheLinesRate) {
    const PaceCase c = GetParam();
    Rig rig(pc::ClockKind::virtual_clock, std::to_string(c.bps));
    int modem = rig.open_modem();
    ASSERT_GE(modem, 0);
    // 8N1 takes ten bits per character with start and stop bit, so 9600 bps gives 960 bytes.
    const size_t n = c.bps / 10;  // a second of line time at 8N1
    const Bytes sent = pattern(n, c.bps);
    const int src = c.to_line ? modem : rig.far, dst = c.to_line ? rig.far : modem;
    Bytes got;
    size_t written = 0;
    uint64_t first = 0, last = 0;
    // The source is topped up on each call because its buffer may not take everything at once.
    // Both times are machine time, noted when the test sees the bytes, which is once per batch of
    // steps.
    EXPECT_TRUE(run_until([&] {
        write_some(src, sent, written);
        size_t before = got.size();
        read_some(dst, got);
        if (before == 0 && !got.empty()) first = pc::now_ns();
        if (got.size() >= n) last = pc::now_ns();
        return got.size() >= n;
    }));
    close(modem);
    EXPECT_TRUE(got == sent);
    const double line_time = double(n) * double(pc::char_time_ns(rig.line->current_format()));
    const double took = double(last - first);
    // The span starts at the first read, which may already hold several characters, so 3 percent
    // is allowed: about 29 of the 960 characters at 9600 bps. The upper bound for one second of
    // line time is 1.21 seconds.
    EXPECT_GE(took, 0.97 * line_time) << "faster than the line";
    EXPECT_LE(took, 1.10 * line_time + 110e6) << "much slower than the line";
}

INSTANTIATE_TEST_SUITE_P(Cases, ModemBridgePace,
                         ::testing::Values(PaceCase{9600, true}, PaceCase{9600, false}, PaceCase{115200, true},
                                           PaceCase{115200, false}));

TEST(ModemBridge, TheModemStartsRawAtTheLinesSpeed) {
    Rig rig(pc::ClockKind::virtual_clock, "19200");
    int modem = rig.open_modem();
    ASSERT_GE(modem, 0);
    // The machine has not run since the bridge started, so the settings and the modem lines must
    // already be right when start() returns.
    termios t{};
    ASSERT_EQ(tcgetattr(modem, &t), 0);
    EXPECT_EQ(cfgetospeed(&t), speed_t(B19200));
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_iflag & (ICRNL | IXON), 0u);
    ASSERT_FALSE(rig.spy->modem_out.empty());
    EXPECT_EQ(rig.spy->modem_out.back(), std::make_pair(true, true)) << "DTR and RTS up while the modem is there";
    close(modem);
}

// What a program sets on its modem (a pty keeps only the speed and the stop
// bits) and what the line then has.
struct FormatCase {
    // Data bits and parity in line_after equal those in line_before, because the pty cannot tell
    // the bridge about them. For example, 9600 7O2 with a program asking for 1200 and one stop bit
    // becomes 1200 7O1.
    pc::LineFormat line_before;
    uint32_t bps;
    uint8_t stop_bits;
    pc::LineFormat line_after;
};

TEST(ModemBridge, TheSpeedAndStopBitsTheProgramSetsReachTheLine) {
    const FormatCase cases[] = {
        {{115200, 8, pc::Parity::none, 1}, 38400, 1, {38400, 8, pc::Parity::none, 1}},
        {{115200, 8, pc::Parity::none, 1}, 2400, 2, {2400, 8, pc::Parity::none, 2}},
        {{19200, 7, pc::Parity::even, 1}, 57600, 1, {57600, 7, pc::Parity::even, 1}},
        {{9600, 7, pc::Parity::odd, 2}, 1200, 1, {1200, 7, pc::Parity::odd, 1}},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.line_before.bps) + " -> " + std::to_string(c.bps));
        // A new machine, line and bridge for each case, so the format count starts at zero.
        Rig rig(pc::ClockKind::virtual_clock, "", &c.line_before);
        int modem = rig.open_modem();
        ASSERT_GE(modem, 0);
        termios t{};
        ASSERT_EQ(tcgetattr(modem, &t), 0);
        cfsetospeed(&t, pc::host::speed_for_bps(c.bps));
        cfsetispeed(&t, pc::host::speed_for_bps(c.bps));
        t.c_cflag = c.stop_bits == 2 ? t.c_cflag | CSTOPB : t.c_cflag & ~tcflag_t(CSTOPB);
        ASSERT_EQ(tcsetattr(modem, TCSANOW, &t), 0);
        // Nothing else happens on the line: the bridge notices it by itself.
        EXPECT_TRUE(run_until([&] { return !rig.spy->formats.empty(); }));
        // Exactly one call: speed and stop bits reach the line together, with no passing state in
        // which just one of them has changed.
        ASSERT_EQ(rig.spy->formats.size(), 1u);
        EXPECT_EQ(rig.spy->formats.back(), c.line_after);
        EXPECT_EQ(rig.line->current_format(), c.line_after);

        // Other settings are the program's own business.
        t.c_lflag |= ECHO;
        ASSERT_EQ(tcsetattr(modem, TCSANOW, &t), 0);
        // Long enough for the bridge to look at the terminal again. The ECHO change must not cause
        // another set_format(), not even one with equal values.
        run_for(200'000'000);
        EXPECT_EQ(rig.spy->formats.size(), 1u);
        close(modem);
    }
}

TEST(ModemBridge, SpeedZeroHangsUpAndASpeedAfterItRaisesTheLinesAgain) {
    Rig rig(pc::ClockKind::virtual_clock, "115200");
    int modem = rig.open_modem();
    ASSERT_GE(modem, 0);
    termios t{};
    ASSERT_EQ(tcgetattr(modem, &t), 0);
    // B0 is the terminal convention for hanging up. It is a request about the modem lines and not
    // a rate, so both go down while the line keeps its format.
    cfsetospeed(&t, B0);
    ASSERT_EQ(tcsetattr(modem, TCSANOW, &t), 0);
    EXPECT_TRUE(run_until([&] { return rig.spy->modem_out.back() == std::make_pair(false, false); }));
    EXPECT_TRUE(rig.spy->formats.empty());
    cfsetospeed(&t, B9600);
    cfsetispeed(&t, B9600);
    ASSERT_EQ(tcsetattr(modem, TCSANOW, &t), 0);
    EXPECT_TRUE(run_until([&] { return rig.spy->modem_out.back() == std::make_pair(true, true); }));
    // Waited for separately, so the test does not depend on whether the modem lines or the new
    // speed come first.
    EXPECT_TRUE(run_until([&] { return rig.line->current_format().bps == 9600; }));
    close(modem);
}

TEST(ModemBridge, WhilePausedNothingMovesAndTheUartMayBorrowTheLine) {
    Rig rig(pc::ClockKind::virtual_clock, "115200");
    int modem = rig.open_modem();
    ASSERT_GE(modem, 0);
    rig.bridge.pause();
    write_all(modem, text("queued by the program"));
    write_all(rig.far, text("for the uart"));
    // Two seconds of machine time would be ample at 115200 for these few bytes. They stay in the
    // kernel's buffers, and the rest of the test relies on finding them there.
    run_for(2'000'000'000);
    Bytes far_got, program_got;
    read_some(rig.far, far_got);
    read_some(modem, program_got);
    EXPECT_TRUE(far_got.empty()) << "the program's bytes left while paused";
    EXPECT_TRUE(program_got.empty()) << "the line's bytes reached the program while paused";

    // The pop-up's UART reads the line meanwhile.
    pc::attach_line(1, rig.line.get());
    Bytes uart_got;
    EXPECT_TRUE(run_until([&] {
        // Port base + 5 is the line status register, and bit 0 says that a byte is waiting.
        // Reading the data port without it would add bytes that did not arrive.
        if (pc::in8(kCom1 + 5) & 0x01) uart_got.push_back(pc::in8(kCom1));
        return uart_got.size() >= 12;
    }));
    EXPECT_TRUE(uart_got == text("for the uart"));
    // The UART gives the line back before the bridge resumes, so there is one reader at a time.
    pc::detach_line(1);

    write_all(rig.far, text("after the pop-up"));
    rig.bridge.resume();
    EXPECT_TRUE(run_until([&] {
        read_some(rig.far, far_got);
        read_some(modem, program_got);
        return far_got.size() >= 21 && program_got.size() >= 16;
    }));
    EXPECT_TRUE(far_got == text("queued by the program"));
    // The bytes the UART took do not turn up again here, and those that came after it are
    // complete.
    EXPECT_TRUE(program_got == text("after the pop-up"));
    close(modem);
}

TEST(ModemBridge, TheSpeedTheProgramSetStandsAfterThePopUp) {
    Rig rig(pc::ClockKind::virtual_clock, "115200");
    int modem = rig.open_modem();
    ASSERT_GE(modem, 0);
    termios t{};
    ASSERT_EQ(tcgetattr(modem, &t), 0);
    const pc::LineFormat program_format{38400, 8, pc::Parity::none, 1};
    cfsetospeed(&t, B38400);
    cfsetispeed(&t, B38400);
    ASSERT_EQ(tcsetattr(modem, TCSANOW, &t), 0);
    EXPECT_TRUE(run_until([&] { return rig.line->current_format() == program_format; }));
    rig.bridge.pause();
    rig.line->set_format({2400, 7, pc::Parity::even, 1});  // the pop-up's own setting, not put back
    rig.bridge.resume();
    // Checked with no machine steps after resume(), so the format has to be put back inside that
    // call and not at the bridge's next look at the pty.
    EXPECT_EQ(rig.line->current_format(), program_format);
    close(modem);
}

TEST(ModemBridge, TheModemMayBeClosedAndOpenedAgain) {
    Rig rig(pc::ClockKind::virtual_clock, "115200");
    int modem = rig.open_modem();
    ASSERT_GE(modem, 0);
    write_all(modem, text("first"));
    Bytes far_got;
    // Waits until the first text is through before closing, so what follows tests the reopening
    // and not the delivery of leftovers.
    EXPECT_TRUE(run_until([&] {
        read_some(rig.far, far_got);
        return far_got.size() >= 5;
    }));
    close(modem);
    // Bytes for a program that has its modem closed wait for the next one.
    write_all(rig.far, text("while closed"));
    // Half a second with no program on the pty: the bridge must outlast the hangup this causes on
    // its side and not throw the waiting bytes away.
    run_for(500'000'000);
    modem = rig.open_modem();
    ASSERT_GE(modem, 0);
    Bytes program_got;
    EXPECT_TRUE(run_until([&] {
        read_some(modem, program_got);
        return program_got.size() >= 12;
    }));
    EXPECT_TRUE(program_got == text("while closed"));
    write_all(modem, text("second"));
    EXPECT_TRUE(run_until([&] {
        read_some(rig.far, far_got);
        // far_got still holds the 5 bytes from before, so with the 6 of "second" the total is 11.
        return far_got.size() >= 11;
    }));
    EXPECT_TRUE(far_got == text("firstsecond"));
    close(modem);
}

TEST(ModemBridge, DrainSendsWhatTheProgramWroteBeforeItEnded) {
    Rig rig(pc::ClockKind::virtual_clock, "115200");
    int modem = rig.open_modem();
    ASSERT_GE(modem, 0);
    const Bytes last = pattern(3000, 7);
    write_all(modem, last);
    // Closed before any machine step has run, so all 3000 bytes are still in the pty. The bridge
    // has to fetch them although the writer is gone.
    close(modem);
    const uint64_t t0 = pc::now_ns();
    EXPECT_TRUE(rig.bridge.drain(kHostLimitMs));
    // Paced as ever: 3000 characters of line time, less what may run ahead of the wire.
    EXPECT_GE(pc::now_ns() - t0, 3000 * pc::char_time_ns(rig.line->current_format()) - 20'000'000);
    Bytes far_got;
    // A single read without running the machine: once drain() returns true, everything must be at
    // the far end already.
    read_some(rig.far, far_got);
    EXPECT_TRUE(far_got == last);
}

// A failed ASSERT in here returns from this helper alone. The test is marked as failed but carries
// on.
void set_hardware_flow(int modem, bool on) {
    termios t{};
    ASSERT_EQ(tcgetattr(modem, &t), 0);
    t.c_cflag = on ? t.c_cflag | CRTSCTS : t.c_cflag & ~tcflag_t(CRTSCTS);
    ASSERT_EQ(tcsetattr(modem, TCSANOW, &t), 0);
}

TEST(ModemBridge, WithHardwareFlowControlCtsHoldsTheProgramsBytes) {
    for (bool flow : {true, false}) {
        SCOPED_TRACE(flow ? "CRTSCTS" : "no flow control");
        Rig rig(pc::ClockKind::virtual_clock, "115200");
        int modem = rig.open_modem();
        ASSERT_GE(modem, 0);
        set_hardware_flow(modem, flow);
        // Gives the bridge time to notice the new CRTSCTS setting before CTS is taken away.
        // Otherwise the bytes could slip out under the old setting.
        run_for(200'000'000);
        rig.spy->cts = false;
        write_all(modem, text("after cts"));
        Bytes far_got;
        if (flow) {
            // The bridge has the bytes and asks CTS again and again; none go.
            EXPECT_TRUE(run_until([&] { return rig.spy->cts_looks >= 3; }));
            run_for(200'000'000);
            read_some(rig.far, far_got);
            EXPECT_TRUE(far_got.empty());
        } else {
            EXPECT_TRUE(run_until([&] {
                read_some(rig.far, far_got);
                return far_got.size() >= 9;
            }));
            // Without flow control the bridge does not ask for the modem inputs at all while it
            // sends.
            EXPECT_EQ(rig.spy->cts_looks, 0);
        }
        rig.spy->cts = true;
        // Raising CTS is enough to release the held bytes. Without flow control they have all
        // arrived, and the condition holds at once.
        EXPECT_TRUE(run_until([&] {
            read_some(rig.far, far_got);
            return far_got.size() >= 9;
        }));
        EXPECT_TRUE(far_got == text("after cts"));
        close(modem);
    }
}

TEST(ModemBridge, WithHardwareFlowControlRtsDropsWhileTheProgramDoesNotRead) {
    Rig rig(pc::ClockKind::virtual_clock, "115200");
    pc::set_line_pacing(false);  // fill the buffers quickly
    int modem = rig.open_modem();
    ASSERT_GE(modem, 0);
    set_hardware_flow(modem, true);
    run_for(200'000'000);
    ASSERT_EQ(rig.spy->modem_out.back(), std::make_pair(true, true));
    const Bytes sent = pattern(4 << 20, 9);
    size_t written = 0;
    EXPECT_TRUE(run_until([&] {
        write_some(rig.far, sent, written);
        // The second half ends the wait when all 4 MiB were taken without RTS dropping, so the
        // failure is reported at once with the byte count and not after the time limit. The pair
        // (true, false) means DTR up and RTS down: the program is still there, just not reading.
        return rig.spy->modem_out.back() == std::make_pair(true, false) || written == sent.size();
    }));
    EXPECT_EQ(rig.spy->modem_out.back(), std::make_pair(true, false))
        << "RTS stayed up with " << written << " bytes sent";
    // The program reads again: RTS comes back up and every byte arrives.
    Bytes program_got;
    EXPECT_TRUE(run_until([&] {
        read_some(modem, program_got);
        // `written` counts what the socket really took, which is usually less than the whole
        // pattern. So the wait and the comparison below use that prefix.
        return program_got.size() >= written;
    }));
    EXPECT_EQ(rig.spy->modem_out.back(), std::make_pair(true, true));
    EXPECT_TRUE(program_got == Bytes(sent.begin(), sent.begin() + long(written)));
    close(modem);
}

}  // namespace
