// Line faults of the simulated cable: reproducible, at their set rates, and the cut.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "cable_harness.h"

using namespace mvtest;

namespace {

// What one faulty run left behind: the bytes B read, the simulator's counters for each direction,
// and whether the B to A bytes arrived unchanged.
struct Received {
    std::vector<uint8_t> at_b;
    std::map<std::string, uint64_t> ab;
    std::map<std::string, uint64_t> ba;
    bool ba_intact = false;
};

// Sends `reverse` bytes from B to A on a clean direction first, then `data`
// from A to B; the cable is cut after the last byte, so B reads to EOF.
Received run_faulty(std::vector<std::string> args, const std::vector<uint8_t>& data, size_t reverse) {
    Received r;
    // The cut is set to the number of bytes A sends, not the number B receives, so a run with
    // drops still ends in EOF at B.
    args.insert(args.end(), {"--bps", "0", "--cut-after-ab", std::to_string(data.size())});
    SimRun sim(args);
    EXPECT_TRUE(sim.started());
    if (!sim.started()) return r;
    Flow fa, fb;
    fa.fd = open_end(sim.a);
    fb.fd = open_end(sim.b);
    fb.out = random_bytes(reverse, 99);
    // The reverse bytes must all arrive before A sends anything, because A's last byte triggers
    // the cut and would end this direction too.
    pump(fa, reverse, fb, 0, 10000);
    r.ba_intact = fa.in == fb.out;
    fa.out = data;
    // A wants nothing, so only EOF at B ends this pump before the timeout.
    pump(fa, 0, fb, SIZE_MAX, 10000);
    EXPECT_TRUE(fb.eof);
    r.at_b = fb.in;
    close(fa.fd);
    close(fb.fd);
    EXPECT_EQ(sim.wait_exit(5000), 0);
    // Counters are parsed from the report that wait_exit stores, so they can be read only after
    // it.
    r.ab = sim.counters("A>B");
    r.ba = sim.counters("B>A");
    return r;
}

// Each byte read from a sender must end up delivered, dropped or lost. Noise is not in the sum
// because it overwrites bytes and adds none. The map is not const because operator[] inserts a
// zero for a counter that was not reported.
void expect_balanced(std::map<std::string, uint64_t>& n) {
    EXPECT_EQ(n["read"], n["delivered"] + n["dropped"] + n["lost"]);
}

// True if part can be had from whole by leaving bytes out without reordering. It matches greedily:
// for {1, 3} in {1, 2, 3}, j advances at the 1 and the 3 and reaches 2. An empty part matches too.
bool is_subsequence(const std::vector<uint8_t>& part, const std::vector<uint8_t>& whole) {
    size_t j = 0;
    for (size_t i = 0; i < whole.size() && j < part.size(); ++i)
        if (whole[i] == part[j]) ++j;
    return j == part.size();
}

}  // namespace

// Only the seed differs between the runs, so equal output for 42 and different output for 43 tie
// the faults to the seed. The check against data shows that faults happened at all.
TEST(CableFaults, TheSameSeedGivesTheSameFaults) {
    const std::vector<std::string> faults = {"--ber",        "0.01",  "--drop",      "0.01",
                                             "--burst-rate", "0.002", "--burst-len", "4"};
    auto data = random_bytes(5000, 7);
    auto with_seed = [&](const char* seed) {
        auto args = faults;
        args.insert(args.end(), {"--seed", seed});
        return run_faulty(args, data, 0).at_b;
    };
    auto first = with_seed("42");
    auto again = with_seed("42");
    auto other = with_seed("43");
    EXPECT_FALSE(first.empty());
    EXPECT_TRUE(first != data);
    EXPECT_TRUE(first == again);
    EXPECT_TRUE(first != other);
}

TEST(CableFaults, EachFaultComesAtItsRateInItsDirectionOnly) {
    const size_t n = 20000;
    auto data = random_bytes(n, 11);
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* counter;
        double expected;
        double sigma;
    };
    // Deterministic for a seed; the bounds (5 sigma) say the rate is right.
    const Case cases[] = {
        {"bit errors", {"--ber-ab", "1e-3"}, "bits_flipped", n * 8 * 1e-3, std::sqrt(n * 8 * 1e-3)},
        {"drops", {"--drop-ab", "0.05"}, "dropped", n * 0.05, std::sqrt(n * 0.05 * 0.95)},
        // About 20 bursts of 8 bytes; the number of bursts carries the spread.
        {"noise bursts",
         {"--burst-rate-ab", "1e-3", "--burst-len-ab", "8"},
         "noise_bytes",
         n * 1e-3 * 8,
         8 * std::sqrt(n * 1e-3)},
    };
    for (const Case& c : cases) {
        for (const char* seed : {"1", "2"}) {
            SCOPED_TRACE(std::string(c.name) + " seed " + seed);
            auto args = c.args;
            args.insert(args.end(), {"--seed", seed});
            // The 1000 reverse bytes give the clean direction traffic of its own; without them its
            // zero fault counts would prove nothing.
            Received r = run_faulty(args, data, 1000);
            double got = static_cast<double>(r.ab[c.counter]);
            // For bit errors, 20000 bytes of 8 bits at 1e-3 give 160 expected flips and a sigma of
            // about 12.6, so counts from about 97 to 223 pass. For drops, 1000 are expected, give
            // or take about 154.
            EXPECT_NEAR(got, c.expected, 5 * c.sigma);
            expect_balanced(r.ab);
            expect_balanced(r.ba);
            EXPECT_TRUE(r.ba_intact);
            EXPECT_EQ(r.ba["bits_flipped"] + r.ba["dropped"] + r.ba["noise_bytes"], 0u);

            const std::string counter = c.counter;
            if (counter == "bits_flipped") {
                // The length has to match first, as bit_distance compares only the common part and
                // would miss absent bytes.
                ASSERT_EQ(r.at_b.size(), n);
                EXPECT_EQ(bit_distance(r.at_b, data), r.ab["bits_flipped"]);
            } else if (counter == "dropped") {
                EXPECT_EQ(r.at_b.size(), n - r.ab["dropped"]);
                EXPECT_TRUE(is_subsequence(r.at_b, data));
            } else {
                ASSERT_EQ(r.at_b.size(), n);
                // Noise may happen to write the value already there, so the changed bytes can be
                // fewer than noise_bytes but never more. With 160 noise bytes, at least 144 must
                // differ.
                size_t changed = 0;
                for (size_t i = 0; i < n; ++i) changed += r.at_b[i] != data[i];
                EXPECT_LE(changed, r.ab["noise_bytes"]);
                EXPECT_GE(changed, r.ab["noise_bytes"] * 9 / 10);  // a random byte rarely matches
            }
        }
    }
}

// Runs on pseudo-terminals and on TCP listeners, as a hang-up reaches the program differently on
// each. A offers 5000 bytes, so the cut at 3000 falls inside the transfer.
TEST(CableFaults, CutAfterNBytesPassesExactlyThoseAndHangsUpBothEnds) {
    const char* kinds[] = {"pty", "listen:0"};
    for (const char* kind : kinds) {
        SCOPED_TRACE(kind);
        SimRun sim({"--a", kind, "--b", kind, "--bps", "0", "--cut-after", "3000"});
        ASSERT_TRUE(sim.started());
        Flow fa, fb;
        fa.fd = open_end(sim.a);
        fb.fd = open_end(sim.b);
        fa.out = random_bytes(5000, 13);
        // With SIZE_MAX neither side can be satisfied by a byte count, so the pump runs until both
        // have seen EOF or the time is up.
        pump(fa, SIZE_MAX, fb, SIZE_MAX, 10000);
        EXPECT_TRUE(fa.eof);
        EXPECT_TRUE(fb.eof);
        ASSERT_EQ(fb.in.size(), 3000u);
        EXPECT_TRUE(std::equal(fb.in.begin(), fb.in.end(), fa.out.begin()));
        close(fa.fd);
        close(fb.fd);
        ASSERT_EQ(sim.wait_exit(5000), 0);
        EXPECT_EQ(sim.end_reason(), "cut");
        // The 2000 bytes beyond the cut must not appear as crossed or delivered.
        EXPECT_EQ(sim.counters("A>B")["crossed"], 3000u);
        EXPECT_EQ(sim.counters("A>B")["delivered"], 3000u);
    }
}

// A program the host does not schedule for a while after the cut (a busy
// machine) still gets every byte that crossed before its line is hung up.
TEST(CableFaults, AProgramThatReadsLateAfterTheCutStillGetsWhatCrossed) {
    SimRun sim({"--bps", "0", "--cut-after-ab", "8000"});
    ASSERT_TRUE(sim.started());
    Flow fa, fb;
    fa.fd = open_end(sim.a);
    fb.fd = open_end(sim.b);
    fa.out = random_bytes(8000, 29);
    const int64_t deadline = now_ms() + 20000;
    // Writes A by hand because pump would also read B, and B has to stay idle here. A write may
    // take only part of the data, so sent moves on by what was accepted.
    while (fa.sent < fa.out.size() && now_ms() < deadline) {
        pollfd p{fa.fd, POLLOUT, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        ssize_t n = write(fa.fd, fa.out.data() + fa.sent, fa.out.size() - fa.sent);
        if (n > 0) fa.sent += static_cast<size_t>(n);
    }
    ASSERT_EQ(fa.sent, fa.out.size());
    std::this_thread::sleep_for(std::chrono::seconds(2));  // B reads nothing meanwhile
    pump(fa, 0, fb, SIZE_MAX, 20000);
    EXPECT_TRUE(fb.eof);
    EXPECT_TRUE(fb.in == fa.out) << fb.in.size() << " of " << fa.out.size() << " bytes";
    close(fa.fd);
    close(fb.fd);
    ASSERT_EQ(sim.wait_exit(20000), 0);
    EXPECT_EQ(sim.end_reason(), "cut");
}

// In silence mode the cut shows only as missing data: A can go on writing, B gets nothing past
// byte 3000, and neither end sees EOF.
TEST(CableFaults, ASilentCutKeepsTheEndsOpenAndPassesNothing) {
    SimRun sim({"--bps", "0", "--cut-after", "3000", "--cut-mode", "silence"});
    ASSERT_TRUE(sim.started());
    Flow fa, fb;
    fa.fd = open_end(sim.a);
    fb.fd = open_end(sim.b);
    fa.out = random_bytes(5000, 17);
    // Returns as soon as B has its 3000 bytes, possibly before A has written all 5000; the next
    // pump sends the rest.
    pump(fa, 0, fb, 3000, 10000);
    ASSERT_EQ(fb.in.size(), 3000u);
    pump(fa, SIZE_MAX, fb, SIZE_MAX, 300);  // nothing more comes, nor a hang-up
    EXPECT_EQ(fb.in.size(), 3000u);
    EXPECT_TRUE(fa.in.empty());
    EXPECT_FALSE(fa.eof);
    EXPECT_FALSE(fb.eof);
    EXPECT_EQ(fa.sent, fa.out.size());  // the sender is never blocked
    close(fa.fd);
    close(fb.fd);
    ASSERT_EQ(sim.wait_exit(5000), 0);
    EXPECT_EQ(sim.end_reason(), "cut");
}

// At 960 bytes a second the 2000 bytes would need about 2.1 s, so a cut at 0.3 s comes well before
// the end.
TEST(CableFaults, CutAtATimeStopsALongTransfer) {
    SimRun sim({"--bps", "9600", "--cut-at-seconds", "0.3"});
    ASSERT_TRUE(sim.started());
    Flow fa, fb;
    fa.fd = open_end(sim.a);
    fb.fd = open_end(sim.b);
    fa.out = random_bytes(2000, 23);
    pump(fa, SIZE_MAX, fb, SIZE_MAX, 10000);
    EXPECT_TRUE(fb.eof);
    // At 960 bytes a second, 0.3 s carries at most about 288 bytes.
    EXPECT_LE(fb.in.size(), 290u);
    // What did arrive must be an unbroken start of what was sent, since no faults are configured.
    EXPECT_TRUE(std::equal(fb.in.begin(), fb.in.end(), fa.out.begin()));
    close(fa.fd);
    close(fb.fd);
    ASSERT_EQ(sim.wait_exit(5000), 0);
    EXPECT_EQ(sim.end_reason(), "cut");
}
