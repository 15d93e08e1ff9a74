// TCP lines on 127.0.0.1, the null-modem framing, handed-over descriptors
// and line descriptions.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "line_test_util.h"
#include "platform/boot.h"
#include "platform/devices/line.h"
#include "platform/devices/uart8250.h"
#include "platform/host/line_backends.h"
#include "platform/host/line_open.h"
#include "platform/pc.h"
#include "support/loopback_listener.h"

namespace {

using namespace mvtest;
using Bytes = std::vector<uint8_t>;

// Gives a connected socket that the caller closes, or -1 when nothing listens on the port yet,
// which lets a caller try again.
int connect_to(uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Port "0" lets the kernel pick a free port, so tests ask the line's port() for the number to
// connect to.
std::unique_ptr<pc::host::ListenLine> listen_line(const pc::host::LineOptions& opt = {}) {
    std::string error;
    auto line = pc::host::make_listen_line(1, "", "0", opt, error);
    EXPECT_TRUE(line) << error;
    return line;
}

TEST(TcpLine, ConnectsAndCarriesBytesAndAHangUpIsACarrierLoss) {
    Listener peer;
    auto line = pc::host::open_line(1, "tcp:127.0.0.1:" + std::to_string(peer.port));
    int far = peer.accept_one();
    ASSERT_GE(far, 0);
    EXPECT_TRUE(line->modem_in(tick_ns()).dcd);
    // Without the nullmodem option 0xFF is a byte like the others and is not doubled on the wire.
    send_all(*line, {0x16, 0x41, 0xFF});
    EXPECT_EQ(read_n(far, 3), Bytes({0x16, 0x41, 0xFF}));
    write_all(far, {1, 2, 3});
    close(far);
    EXPECT_EQ(receive_n(*line, 3), Bytes({1, 2, 3})) << "bytes sent before the hang-up still arrive";
    EXPECT_TRUE(pump(*line, [&] {
        line->receive(tick_ns());
        return !line->modem_in(tick_ns()).dcd;
    }));
    EXPECT_TRUE(line->send(0x42, tick_ns())) << "bytes for a lost line go nowhere instead of blocking";
}

TEST(TcpLine, ARefusedConnectionIsReportedAndReadsAsCarrierLost) {
    uint16_t port;
    {
        // The listener lives only in this scope: it yields a port number that was free a moment
        // ago and that nobody listens on when the line connects.
        Listener gone;
        port = gone.port;
    }
    auto line = pc::host::open_line(3, "tcp:127.0.0.1:" + std::to_string(port));
    std::string msg = last_problem();
    EXPECT_NE(msg.find("COM3 (tcp:127.0.0.1:" + std::to_string(port) + ")"), std::string::npos) << msg;
    EXPECT_NE(msg.find("Connection refused"), std::string::npos) << msg;
    pc::ModemIn m = line->modem_in(tick_ns());
    EXPECT_FALSE(m.dcd || m.cts);
}

TEST(ListenLine, AcceptsOnePeerAtATimeAndAgainAfterAHangUp) {
    auto line = listen_line();
    EXPECT_FALSE(line->modem_in(tick_ns()).dcd) << "no carrier before a peer connects";
    // The second round shows that the line listens again after a hang-up. Its byte is 0x31 instead
    // of 0x30, so a leftover from the first round would not pass.
    for (int round = 0; round < 2; ++round) {
        int far = connect_to(line->port());
        ASSERT_GE(far, 0);
        // connect() returns once the kernel has queued the connection, so the line needs pumping
        // before it has accepted the peer and shows carrier.
        ASSERT_TRUE(pump(*line, [&] { return line->modem_in(tick_ns()).dcd; })) << round;
        send_all(*line, {uint8_t(0x30 + round)});
        EXPECT_EQ(read_n(far, 1), Bytes({uint8_t(0x30 + round)}));
        write_all(far, {0x55});
        EXPECT_EQ(receive_n(*line, 1), Bytes({0x55}));
        close(far);
        EXPECT_TRUE(pump(*line, [&] {
            line->receive(tick_ns());
            return !line->modem_in(tick_ns()).dcd;
        })) << round;
    }
}

TEST(ListenLine, OpeningWaitsForTheFirstPeer) {
    uint16_t port;
    {
        Listener probe;
        port = probe.port;
    }
    int far = -1;
    // open_line does not return before a peer is there, so the peer has to come from another
    // thread. It may start before the port is bound, hence up to 500 tries 10 ms apart, about 5
    // seconds.
    std::thread client([&] {
        for (int i = 0; i < 500 && far < 0; ++i) {
            far = connect_to(port);
            if (far < 0) usleep(10000);
        }
    });
    auto line = pc::host::open_line(2, "listen:127.0.0.1:" + std::to_string(port));
    // The join comes before the first look at far, which the thread writes without a lock.
    client.join();
    ASSERT_GE(far, 0);
    EXPECT_TRUE(line->modem_in(tick_ns()).dcd);
    close(far);
}

TEST(NullModemFraming, EscapesFFAndCarriesTheLineState) {
    pc::host::LineOptions opt;
    opt.nullmodem = true;
    auto line = listen_line(opt);
    int far = connect_to(line->port());
    ASSERT_TRUE(pump(*line, [&] { return line->modem_in(tick_ns()).dcd; }));
    EXPECT_EQ(read_n(far, 2), Bytes({0xFF, 0x00})) << "the line state on connecting: RTS and DTR off";
    line->set_modem_out(true, true);
    send_all(*line, {0x41, 0xFF, 0x42});
    line->set_break(true);
    // 0xFF starts an escape: FF 03 is the state with RTS (1) and DTR (2) on, FF FF is the single
    // data byte 0xFF, and FF 07 adds the break bit (4) to the same state.
    EXPECT_EQ(read_n(far, 8), Bytes({0xFF, 0x03, 0x41, 0xFF, 0xFF, 0x42, 0xFF, 0x07}));

    // Six bytes on the wire make three data bytes: FF FF is 0xFF, 43 and 44 are plain, and FF 02
    // only changes the line state. That state comes before 44, so it has taken effect once the
    // third byte is received.
    write_all(far, {0xFF, 0xFF, 0x43, 0xFF, 0x02, 0x44});
    EXPECT_EQ(receive_n(*line, 3), Bytes({0xFF, 0x43, 0x44}));
    pc::ModemIn m = line->modem_in(tick_ns());
    EXPECT_FALSE(m.cts) << "the peer's RTS is our CTS";
    EXPECT_TRUE(m.dsr) << "the peer's DTR is our DSR";
    EXPECT_TRUE(m.dcd);
    write_all(far, {0xFF, 0x07});
    // receive_n keeps only values from 0 to 255, so the break is caught with a loop of its own.
    int v = pc::kRxNone;
    pump(*line, [&] { return (v = line->receive(tick_ns())) != pc::kRxNone; });
    EXPECT_EQ(v, pc::kRxBreak);
    // State 07 also holds the RTS bit that 02 lacked, so CTS is back on.
    EXPECT_TRUE(line->modem_in(tick_ns()).cts);
    close(far);
}

// A program polling COM1's MSR (and its data register) until `done` holds
// for the MSR read; the host's time bounds the wait.
template <class Done>
uint8_t poll_msr_until(Done done, uint8_t& deltas_seen) {
    using namespace pc::uart;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    uint8_t v = 0;
    do {
        if (pc::in8(0x3F8 + kLsr) & kLsrDr) pc::in8(0x3F8 + kData);
        v = pc::in8(0x3F8 + kMsr);
        // Each read of the MSR clears its four low delta bits, so they are gathered over all
        // reads. Otherwise a change noticed in one poll would be lost when `done` holds only in a
        // later one.
        deltas_seen = uint8_t(deltas_seen | (v & 0x0F));
    } while (!done(v) && std::chrono::steady_clock::now() < end);
    // After a timeout this is simply the last value read, so callers check the bits they waited
    // for again.
    return v;
}

TEST(NullModemFraming, ThePeersLineStateAndItsHangUpReachTheMsr) {
    using namespace pc::uart;
    pc::boot();
    pc::set_line_pacing(false);
    pc::host::LineOptions opt;
    opt.nullmodem = true;
    auto line = listen_line(opt);
    int far = connect_to(line->port());
    ASSERT_GE(far, 0);
    // The port number and the peer's connection are taken before the move; from here on the test
    // sees the line only through COM1's registers.
    pc::attach_line(1, std::move(line));
    uint8_t deltas = 0;
    uint8_t v = poll_msr_until([](uint8_t m) { return m & kMsrDcd; }, deltas);
    EXPECT_TRUE(v & kMsrDcd) << "a peer connected";

    // The peer's RTS and DTR (our CTS and DSR) drop, then come back, RTS drops alone.
    struct Step {
        uint8_t state;  // the peer's line state byte
        uint8_t lines;  // CTS and DSR then
        uint8_t deltas;
    };
    // The order matters, as each row's deltas are counted against the row before. The first row
    // expects both to change, so CTS and DSR must be on from the connection itself, before any
    // state byte came. From 03 to 02 only RTS drops, which leaves DCTS alone.
    const Step steps[] = {
        {0x00, 0, kMsrDcts | kMsrDdsr},
        {0x03, kMsrCts | kMsrDsr, kMsrDcts | kMsrDdsr},
        {0x02, kMsrDsr, kMsrDcts},
    };
    for (const Step& step : steps) {
        write_all(far, {0xFF, step.state});
        deltas = 0;
        v = poll_msr_until([&](uint8_t m) { return (m & (kMsrCts | kMsrDsr)) == step.lines; }, deltas);
        EXPECT_EQ(v & (kMsrCts | kMsrDsr | kMsrDcd), step.lines | kMsrDcd) << int(step.state);
        EXPECT_EQ(deltas & (kMsrDcts | kMsrDdsr), step.deltas) << int(step.state);
        EXPECT_EQ(pc::in8(0x3F8 + kMsr) & 0x0F, 0) << "reading the MSR cleared the deltas";
    }

    close(far);
    deltas = 0;
    v = poll_msr_until([](uint8_t m) { return !(m & kMsrDcd); }, deltas);
    EXPECT_EQ(v & (kMsrDcd | kMsrCts | kMsrDsr), 0) << "the hang-up is a carrier loss";
    EXPECT_TRUE(deltas & kMsrDdcd);
    pc::detach_line(1);
}

TEST(NullModemFraming, AnEscapeSplitAcrossReadsIsStillOneByte) {
    // The decoder remembers a pending 0xFF between calls. The last push shows that the finished
    // pair leaves nothing pending: 0x10 is data, not a line state.
    pc::host::NullModemDecoder d;
    using K = pc::host::NullModemDecoder::Kind;
    EXPECT_EQ(d.push(0xFF).kind, K::none);
    auto out = d.push(0xFF);
    EXPECT_EQ(out.kind, K::data);
    EXPECT_EQ(out.value, 0xFF);
    EXPECT_EQ(d.push(0x10).kind, K::data);
}

TEST(HandedOverDescriptor, IsALineUntilTheOtherEndCloses) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    // The text after the descriptor takes the same form as a line description's options; a bare
    // number is the bit rate. The test leaves sv[0] to the line and closes only its own end.
    auto line = pc::host::line_from_fd(1, sv[0], "57600");
    EXPECT_EQ(line->current_format().bps, 57600u);
    send_all(*line, {9, 8, 7});
    EXPECT_EQ(read_n(sv[1], 3), Bytes({9, 8, 7}));
    write_all(sv[1], {6});
    EXPECT_EQ(receive_n(*line, 1), Bytes({6}));
    close(sv[1]);
    EXPECT_TRUE(pump(*line, [&] {
        line->receive(tick_ns());
        return !line->modem_in(tick_ns()).dcd;
    }));
}

TEST(HandedOverDescriptor, BytesSentJustBeforeTheProgramEndsStillArrive) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(sv[1]);
        pc::boot();  // host clock
        pc::attach_line(1, pc::host::line_from_fd(1, sv[0], "115200"));
        for (int i = 0; i < 20; ++i) {
            // Bit 0x20 of the line status register says the transmitter can take a byte; writing
            // sooner could overrun the one before.
            while (!(pc::in8(0x3FD) & 0x20)) {}
            pc::out8(0x3F8, uint8_t(0x40 + i));
        }
        // std::exit runs exit handlers and static destructors, which _exit would skip, but it does
        // not destroy local objects.
        std::exit(0);  // at once, with the last bytes still gathered for writing
    }
    // With the parent's copy closed, the child's exit ends the stream, so read_n stops at end of
    // file instead of waiting out its time if bytes are missing.
    close(sv[0]);
    Bytes want;
    for (int i = 0; i < 20; ++i) want.push_back(uint8_t(0x40 + i));
    EXPECT_EQ(read_n(sv[1], want.size()), want);
    waitpid(child, nullptr, 0);
    close(sv[1]);
}

// The UART takes a plain line's bytes from the line's own buffer; a framed
// line's still go through its decoding.
TEST(HandedOverDescriptor, TheUartReadsPlainAndFramedBytesAsTheLineGivesThem) {
    struct Case {
        const char* options;
        Bytes written, read;
    };
    const Case cases[] = {
        {"115200", {0xFF, 0x00, 0x41, 0xFF, 0x02}, {0xFF, 0x00, 0x41, 0xFF, 0x02}},
        {"115200,nullmodem", {0xFF, 0xFF, 0x43, 0xFF, 0x02, 0x44}, {0xFF, 0x43, 0x44}},
    };
    for (const Case& c : cases) {
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
        pc::boot();  // host clock
        pc::attach_line(1, pc::host::line_from_fd(1, sv[0], c.options));
        write_all(sv[1], c.written);
        Bytes got;
        auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        bool more = false;
        // Waits for one byte more than the case expects. A surplus byte from the decoding would
        // land before the final 0x55 and show up in the comparison.
        while (got.size() < c.read.size() + 1 && std::chrono::steady_clock::now() < give_up) {
            if (pc::in8(0x3FD) & 0x01) got.push_back(pc::in8(0x3F8));
            // The count stays at this value for many polls while the extra byte is on its way;
            // `more` keeps it from being written again.
            if (got.size() == c.read.size() && !more) {
                write_all(sv[1], {0x55});  // one more, after the buffer ran dry: nothing else came between
                more = true;
            }
        }
        Bytes want = c.read;
        want.push_back(0x55);
        EXPECT_EQ(got, want) << c.options;
        pc::detach_line(1);
        close(sv[1]);
    }
}

// A peer that reads slower than the program writes: once the descriptor is
// full, the bytes wait in the line's buffer for the descriptor to be writable
// again (one write per batch, not a failing one per byte), and all of them
// arrive in order.
TEST(HandedOverDescriptor, ABlockedWriteWaitsForTheDescriptorAndLosesNothing) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    // Small kernel buffers on both ends make the descriptor fill up early. The limit of 4 MiB
    // below ends the loop if sending never blocks.
    int small = 4096;
    setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    setsockopt(sv[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    auto line = pc::host::line_from_fd(1, sv[0], "115200");
    // The i / 251 term keeps the pattern from repeating every 256 bytes: index 0 gives 0 but index
    // 256 gives 1, so a lost or doubled block of 256 shows.
    auto byte_at = [](size_t i) { return uint8_t((i * 7 + i / 251) & 0xFF); };
    size_t taken = 0;
    while (taken < (4u << 20) && line->send(byte_at(taken), tick_ns())) ++taken;
    ASSERT_LT(taken, size_t(4u << 20)) << "a peer that reads nothing fills the line";
    // pump() hands these events to poll() and calls fd_ready() when they occur, which is how the
    // line learns that it may write again.
    EXPECT_TRUE(line->wait_events() & POLLOUT);

    // A local socket's bytes are readable as soon as they were written.
    Bytes got;
    // Takes whatever is there without waiting, as poll() has a timeout of 0, and returns how many
    // bytes this call added.
    auto read_ready = [&] {
        size_t before = got.size();
        pollfd p{sv[1], POLLIN, 0};
        while (poll(&p, 1, 0) > 0) {
            uint8_t buf[4096];
            ssize_t r = read(sv[1], buf, sizeof buf);
            if (r <= 0) break;
            got.insert(got.end(), buf, buf + r);
        }
        return got.size() - before;
    };
    read_ready();  // all the kernel holds: the rest waits in the line
    ASSERT_LT(got.size(), taken);
    // Reading has made room in the kernel by now, but fd_ready() has not been called yet, so the
    // line still counts as blocked.
    EXPECT_FALSE(line->send(byte_at(taken), tick_ns()))
        << "the byte waits for the descriptor: no write is tried before it is reported writable";
    EXPECT_EQ(read_ready(), 0u) << "nothing was written while blocked";

    // Sending resumes at the byte just refused, index `taken`; a refused byte was not kept, so
    // this does not double it.
    size_t sent = taken;
    // Each round sends what the line takes, flushes so that a partly filled batch goes out too,
    // and reads to make room for the next write. It ends after 1000 further bytes, when all of
    // them have arrived.
    bool more = pump(*line, [&] {
        while (sent < taken + 1000 && line->send(byte_at(sent), tick_ns())) ++sent;
        line->flush(tick_ns());
        read_ready();
        return sent == taken + 1000 && got.size() == sent;
    });
    EXPECT_TRUE(more) << got.size() << " of " << sent;
    Bytes want;
    for (size_t i = 0; i < sent; ++i) want.push_back(byte_at(i));
    EXPECT_TRUE(got == want) << "every byte arrives once, in order";
    close(sv[1]);
}

TEST(LineDescription, MistakesAreReportedOnceWithPortAndDevice) {
    struct Case {
        const char* desc;
        const char* device;
        const char* reason;
    } cases[] = {
        {"tcp:127.0.0.1", "tcp:127.0.0.1", "expected tcp:HOST:PORT"},
        {"tcp::5000", "tcp::5000", "expected tcp:HOST:PORT"},
        {"listen:x:y", "listen:x:y", "expected listen:[ADDR:]PORT"},
        {"tcp:127.0.0.1:99999", "tcp:127.0.0.1:99999", "expected tcp:HOST:PORT"},
        {"/dev/ttyS0,fast", "/dev/ttyS0,fast", "unknown line option \"fast\""},
        {"tcp:127.0.0.1:1,12", "tcp:127.0.0.1:1,12", "unusable bit rate 12"},
        {"fd:x", "fd:x", "not an open descriptor"},
        {"fd:999999", "fd:999999", "not an open descriptor"},
    };
    for (const auto& c : cases) {
        // The problem text grows with each report, so the size before opening marks where this
        // case's message starts. The first newline after that point must also be the last
        // character, which rules out a second line.
        size_t before = pc::host::line_problems().size();
        auto line = pc::host::open_line(2, c.desc);
        EXPECT_EQ(last_problem(), std::string("COM2 (") + c.device + ") cannot be opened: " + c.reason);
        EXPECT_EQ(pc::host::line_problems().find('\n', before), pc::host::line_problems().size() - 1) << "one line";
        // A description that cannot be opened still gives a line object to call, one without
        // carrier.
        EXPECT_FALSE(line->modem_in(tick_ns()).dcd);
    }
}

TEST(LineDescription, ASpeedSuffixGivesTheLinesRate) {
    // No accept is needed, since the kernel completes the connection for a listening socket by
    // itself.
    Listener peer;
    auto line = pc::host::open_line(1, "tcp:127.0.0.1:" + std::to_string(peer.port) + ",115200");
    EXPECT_EQ(line->current_format().bps, 115200u);
    Listener peer2;
    auto plain = pc::host::open_line(1, "tcp:127.0.0.1:" + std::to_string(peer2.port));
    // With no suffix the rate is 9600.
    EXPECT_EQ(plain->current_format().bps, 9600u);
}

}  // namespace
