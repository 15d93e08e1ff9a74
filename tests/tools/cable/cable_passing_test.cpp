// The simulated cable carries bytes intact, at the line rate, and records them.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "cable_harness.h"

using namespace mvtest;

namespace {

// Starts the simulator as a child process, pushes bytes through its two line ends and compares up
// to three accounts of the same traffic: what the test's own ends received, the counters in the
// final report and the time-stamped capture file. A test opens the ends only after `started()`
// holds, because the addresses to open come from the simulator's first output. Report and capture
// are read after `wait_exit`, when the child has finished with them. Temporary file names carry
// the process id, so test processes running side by side do not share a file.
std::string temp_path(const char* name) { return ::testing::TempDir() + "/" + name + "_" + std::to_string(getpid()); }

struct EndsCase {
    const char* name;
    const char* a;
    const char* b;  // nullptr: the simulator connects to a listener of the test
};

}  // namespace

TEST(CableSim, CleanLineCarriesBothWaysForEveryKindOfEnd) {
    // Port 0 names no fixed port, so the test opens whatever address the simulator announces in
    // `sim.a` and `sim.b`.
    const EndsCase cases[] = {
        {"two ptys", "pty", "pty"},
        {"two listening sockets", "listen:0", "listen:127.0.0.1:0"},
        {"pty and connecting socket", "pty", nullptr},
    };
    for (const EndsCase& c : cases) {
        SCOPED_TRACE(c.name);
        uint16_t port = 0;
        int listener = -1;
        std::string b_spec = c.b ? c.b : "";
        // The listener has to exist before the simulator starts, since its port goes into the
        // command line.
        if (!c.b) {
            listener = listen_local(port);
            ASSERT_GE(listener, 0);
            b_spec = "tcp:127.0.0.1:" + std::to_string(port);
        }
        std::string paths = temp_path(c.name);
        // 20000 bytes each way must cross within the 10 s given to `pump`; at 9600 bit/s they
        // would need about 21 s, hence `--bps 0`.
        SimRun sim({"--a", c.a, "--b", b_spec, "--bps", "0", "--paths-file", paths});
        ASSERT_TRUE(sim.started());
        std::ifstream paths_in(paths);
        std::stringstream paths_text;
        paths_text << paths_in.rdbuf();
        // Read as soon as the start is announced, so the file must be complete by then and agree
        // with what was printed.
        EXPECT_EQ(paths_text.str(), "A=" + sim.a + "\nB=" + sim.b + "\n");
        unlink(paths.c_str());
        Flow fa, fb;
        fa.fd = open_end(sim.a);
        // In the connecting case the simulator dials the test, so end B is the accepted connection
        // and not an address to open.
        fb.fd = c.b ? open_end(sim.b) : accept_one(listener, 5000);
        ASSERT_GE(fa.fd, 0);
        ASSERT_GE(fb.fd, 0);
        fa.out = random_bytes(20000, 1);
        fb.out = random_bytes(20000, 2);
        // The wanted counts are crosswise: each end waits for as many bytes as the other one
        // sends. `pump` returns nothing, so a time-out shows up in the comparisons below.
        pump(fa, fb.out.size(), fb, fa.out.size(), 10000);
        EXPECT_TRUE(fb.in == fa.out);
        EXPECT_TRUE(fa.in == fb.out);
        close(fa.fd);
        close(fb.fd);
        if (listener >= 0) close(listener);

        // With both ends closed the simulator must finish without a signal; the report is checked
        // only after that.
        ASSERT_EQ(sim.wait_exit(5000), 0);
        EXPECT_EQ(sim.end_reason(), "closed");
        for (const char* dir : {"A>B", "B>A"}) {
            auto n = sim.counters(dir);
            EXPECT_EQ(n["read"], 20000u) << dir;
            EXPECT_EQ(n["delivered"], 20000u) << dir;
            EXPECT_EQ(n["lost"] + n["dropped"] + n["bits_flipped"], 0u) << dir;
        }
    }
}

namespace {

// One record of the capture file; `bytes` stays empty for an event.
struct CaptureLine {
    double t;
    std::string what;  // "A>B tx", "A>B rx" or an event
    std::vector<uint8_t> bytes;
};

// Splits each line at white space into time, two words and, for a data record, a string of hex
// digits. Blank lines and those starting with '#' are skipped.
std::vector<CaptureLine> read_capture(const std::string& path) {
    std::vector<CaptureLine> lines;
    std::ifstream in(path);
    std::string text;
    while (std::getline(in, text)) {
        if (text.empty() || text[0] == '#') continue;
        std::istringstream fields(text);
        CaptureLine line;
        std::string first, second, hex;
        fields >> line.t >> first >> second;
        if (first == "A>B" || first == "B>A") {
            fields >> hex;
            line.what = first + " " + second;
            // Two digits make a byte, so "0aff" gives 0x0a and 0xff; the bound `i + 1` keeps a
            // lone last digit from being read as a pair.
            for (size_t i = 0; i + 1 < hex.size(); i += 2)
                line.bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        } else {
            // An event may be a single word; the space is added only when a second one follows, so
            // that names compare exactly.
            line.what = first + (second.empty() ? "" : " " + second);
        }
        lines.push_back(line);
    }
    return lines;
}

}  // namespace

TEST(CableSim, PacingHoldsTheBitRateAndTheSenderCannotRunAhead) {
    // Ten bit times a byte at 9600 bit/s is about 1.04 ms, which makes 1200 bytes last 1250 ms.
    const double byte_ms = 10.0 * 1000 / 9600;
    const size_t n = 1200;
    std::string capture = temp_path("pacing.cap");
    SimRun sim({"--bps", "9600", "--capture", capture});
    ASSERT_TRUE(sim.started());
    Flow fa, fb;
    fa.fd = open_end(sim.a);
    fb.fd = open_end(sim.b);
    fa.out = random_bytes(n, 3);
    fb.out = random_bytes(n, 4);
    int64_t t0 = now_ms();
    pump(fa, n, fb, n, 20000);
    // Only a lower bound is checked, 1250 - 5 = 1245 ms, so a slow machine cannot fail the test.
    int64_t elapsed = now_ms() - t0;
    EXPECT_TRUE(fb.in == fa.out);
    EXPECT_TRUE(fa.in == fb.out);
    // Nothing can cross faster than the line rate; both directions ran at once.
    EXPECT_GE(elapsed, static_cast<int64_t>(n * byte_ms) - 5);
    close(fa.fd);
    close(fb.fd);
    ASSERT_EQ(sim.wait_exit(5000), 0);

    // On the simulator's own clock: bytes taken from a sender never exceed the
    // 256-byte buffer plus what the wire has carried, and arrivals keep the rate.
    auto lines = read_capture(capture);
    for (const char* dir : {"A>B", "B>A"}) {
        SCOPED_TRACE(dir);
        double first = -1;
        size_t taken = 0, arrived = 0;
        for (const auto& line : lines) {
            bool tx = line.what == std::string(dir) + " tx";
            bool rx = line.what == std::string(dir) + " rx";
            if (!tx && !rx) continue;
            // Each direction's clock starts at its own first record; -1 marks that none has been
            // seen.
            if (first < 0) first = line.t;
            // `t` is in seconds: 0.5 s after the first record the wire can have carried 480 bytes.
            double carried = (line.t - first) * 1000 / byte_ms;
            if (tx) {
                taken += line.bytes.size();
                // At that same 0.5 s at most 256 + 480 + 1 = 737 bytes may have been taken; the 1
                // allows for rounding at a byte's edge.
                EXPECT_LE(static_cast<double>(taken), 256 + carried + 1) << "at " << line.t;
            } else {
                arrived += line.bytes.size();
                EXPECT_LE(static_cast<double>(arrived), carried + 1) << "at " << line.t;
            }
        }
        // The bounds above would also hold for an empty capture; the totals make sure that all the
        // traffic was recorded.
        EXPECT_EQ(taken, n);
        EXPECT_EQ(arrived, n);
    }
    unlink(capture.c_str());
}

TEST(CableSim, CaptureRecordsWhatWasSentAndWhatArrived) {
    std::string capture = temp_path("content.cap");
    // Every bit inverted from A to B shows that "rx" is recorded after the faults.
    SimRun sim({"--bps", "0", "--ber-ab", "1", "--capture", capture});
    ASSERT_TRUE(sim.started());
    Flow fa, fb;
    fa.fd = open_end(sim.a);
    fb.fd = open_end(sim.b);
    std::string hello = "hello", world = "world!";
    fa.out.assign(hello.begin(), hello.end());
    fb.out.assign(world.begin(), world.end());
    pump(fa, world.size(), fb, hello.size(), 5000);
    close(fa.fd);
    close(fb.fd);
    ASSERT_EQ(sim.wait_exit(5000), 0);

    std::vector<uint8_t> inverted;
    // `~` works on a promoted int, so the result is cut back to a byte: 'h', 0x68, becomes 0x97.
    for (char ch : hello) inverted.push_back(static_cast<uint8_t>(~static_cast<uint8_t>(ch)));
    EXPECT_TRUE(fb.in == inverted);

    std::map<std::string, std::vector<uint8_t>> bytes;
    std::vector<std::string> events;
    double last = 0;
    for (const auto& line : read_capture(capture)) {
        // Time may stand still between records but not run backwards, across both directions and
        // the events.
        EXPECT_GE(line.t, last);
        last = line.t;
        if (line.what.rfind("A>B", 0) == 0 || line.what.rfind("B>A", 0) == 0)
            bytes[line.what].insert(bytes[line.what].end(), line.bytes.begin(), line.bytes.end());
        else
            events.push_back(line.what);
    }
    EXPECT_EQ(std::string(bytes["A>B tx"].begin(), bytes["A>B tx"].end()), hello);
    EXPECT_TRUE(bytes["A>B rx"] == inverted);
    EXPECT_EQ(std::string(bytes["B>A tx"].begin(), bytes["B>A tx"].end()), world);
    EXPECT_EQ(std::string(bytes["B>A rx"].begin(), bytes["B>A rx"].end()), world);
    // Five bytes of "hello" with all 8 bits flipped make 40.
    EXPECT_EQ(sim.counters("A>B")["bits_flipped"], 40u);
    auto has = [&](const std::string& e) { return std::find(events.begin(), events.end(), e) != events.end(); };
    EXPECT_TRUE(has("A up"));
    EXPECT_TRUE(has("B up"));
    EXPECT_TRUE(has("A down"));
    EXPECT_TRUE(has("end closed"));
    unlink(capture.c_str());
}

TEST(CableSim, BytesWaitForAReceiverThatHasNotAttachedYet) {
    SimRun sim({"--a", "pty", "--b", "listen:0", "--bps", "0"});
    ASSERT_TRUE(sim.started());
    Flow fa, fb;
    fa.fd = open_end(sim.a);
    std::string early = "sent before the other side was there";
    ASSERT_EQ(write(fa.fd, early.data(), early.size()), static_cast<ssize_t>(early.size()));
    // Gives the simulator time to take the bytes while nobody is attached at B.
    usleep(200 * 1000);
    fb.fd = open_end(sim.b);
    ASSERT_GE(fb.fd, 0);
    pump(fa, 0, fb, early.size(), 5000);
    EXPECT_EQ(std::string(fb.in.begin(), fb.in.end()), early);
    close(fa.fd);
    close(fb.fd);
    EXPECT_EQ(sim.wait_exit(5000), 0);
}

TEST(CableSim, OverTcpAPeerThatHangsUpTakesTheOtherCarrierWithIt) {
    SimRun sim({"--a", "listen:0", "--b", "listen:0", "--bps", "9600"});
    ASSERT_TRUE(sim.started());
    Flow fa, fb;
    fa.fd = open_end(sim.a);
    fb.fd = open_end(sim.b);
    fa.out = random_bytes(200, 5);
    ASSERT_EQ(write(fa.fd, fa.out.data(), fa.out.size()), 200);
    close(fa.fd);  // while most of them are still on the wire
    // No flow can reach SIZE_MAX bytes, so B is read until EOF or the time-out. The 200 bytes need
    // about 208 ms on the wire.
    pump(fa, 0, fb, SIZE_MAX, 5000);
    EXPECT_TRUE(fb.eof);
    EXPECT_TRUE(fb.in == fa.out);  // handed over before the carrier went
    close(fb.fd);
    ASSERT_EQ(sim.wait_exit(5000), 0);
    EXPECT_EQ(sim.end_reason(), "closed");
}

TEST(CableSim, EndsOnATimeLimitOrASignalAndReportsCounters) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool attach_and_leave;
        int signal;
        const char* reason;
    };
    const Case cases[] = {
        {"time limit", {"--max-seconds", "0.3"}, false, 0, "max-seconds"},
        {"staying after both peers left", {"--max-seconds", "0.5", "--stay"}, true, 0, "max-seconds"},
        {"SIGTERM", {}, false, SIGTERM, "signal"},
        {"SIGINT", {}, false, SIGINT, "signal"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimRun sim(c.args);
        ASSERT_TRUE(sim.started());
        if (c.attach_and_leave) {
            // The ends attach one after the other for 100 ms each, which fits into the 0.5 s
            // limit; with `--stay` their leaving must not become the end reason.
            for (const std::string& line : {sim.a, sim.b}) {
                int fd = open_end(line);
                EXPECT_GE(fd, 0);
                usleep(100 * 1000);  // long enough to be seen attached
                close(fd);
            }
        }
        if (c.signal) sim.signal(c.signal);
        ASSERT_EQ(sim.wait_exit(5000), 0);
        EXPECT_EQ(sim.end_reason(), c.reason);
        // Checks that the counter is present, whatever its value, since no test data was sent.
        EXPECT_EQ(sim.counters("A>B").count("read"), 1u);
        EXPECT_EQ(sim.counters("B>A").count("read"), 1u);
    }
}

TEST(CableSim, RefusesABadCommandLine) {
    const std::vector<std::string> cases[] = {
        {"--ber", "2"},    {"--bps", "fast"},      {"--a", "serial"}, {"--b", "tcp:127.0.0.1"},
        {"--buffer", "0"}, {"--cut-mode", "snip"}, {"--nonsense"},    {"stray"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args[0]);
        SimRun sim(args);
        EXPECT_FALSE(sim.started());
        // Status 2 sets a refused command line apart from a normal end, 0, and from a time-out,
        // which `wait_exit` gives as -1.
        EXPECT_EQ(sim.wait_exit(5000), 2);
    }
}
