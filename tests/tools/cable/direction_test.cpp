// One direction's schedule: a held-up simulator catches up with the wire, an
// idle wire starts afresh.
#include <gtest/gtest.h>

#include <vector>

#include "cable/direction.h"

namespace {

constexpr int64_t ms = 1'000'000;
// 10 bits a byte at 9600 bit/s: when the k-th byte of a run has crossed, and
// how many have by a time.
int64_t at(int64_t k) { return k * 10'000'000'000 / 9600; }
uint64_t by(int64_t t) { return uint64_t(t * 9600 / 10'000'000'000); }

struct Wire {
    cable::Direction d{"A>B", 256, 9600, 10, cable::FaultSettings{}, 1, 0};
    std::vector<uint8_t> arrived;
    uint64_t sent = 0;

    // As the simulator's loop does: fill the sender's buffer from a program
    // that has `queued` bytes waiting, a short read meaning it had no more.
    void read(uint64_t& queued, int64_t now) {
        size_t n = std::min<uint64_t>(queued, d.tx().room());
        std::vector<uint8_t> bytes(n, uint8_t(sent));
        d.take(bytes, now);
        queued -= n;
        sent += n;
        if (queued == 0) d.caught_up(now);
    }
    uint64_t cross(int64_t now) {
        arrived.clear();
        d.advance(now, true, UINT64_MAX, arrived);
        d.delivered(d.rx().size());
        return d.counters.crossed;
    }
};

TEST(CableDirection, AfterTheSimulatorWasHeldUpTheQueuedBytesKeepTheWiresSchedule) {
    Wire w;
    uint64_t queued = 2000;  // a paced sender's writes, waiting in its pty
    w.read(queued, 0);
    // Not run for a second: the wire would have carried 960 bytes by then.
    for (int round = 0; round < 10; ++round) {
        w.cross(1000 * ms);
        w.read(queued, 1000 * ms);
    }
    EXPECT_EQ(w.cross(1000 * ms), by(1000 * ms));
    // From there on the rate is the line's again.
    EXPECT_EQ(w.cross(1100 * ms), by(1100 * ms));
}

TEST(CableDirection, AWireThatWentIdleStartsItsNextByteWhenItIsWritten) {
    Wire w;
    uint64_t queued = 100;
    w.read(queued, 0);
    EXPECT_EQ(w.cross(1000 * ms), 100u);  // late, but the sender had no more
    queued = 10;
    w.read(queued, 5000 * ms);
    EXPECT_EQ(w.cross(5000 * ms + at(1) - 1), 100u);
    EXPECT_EQ(w.cross(5000 * ms + at(1)), 101u);
    EXPECT_EQ(w.cross(5000 * ms + at(10)), 110u);
}

TEST(CableDirection, BytesTakenBeforeTheQueueRanOutDoNotCarryTheLatenessOn) {
    Wire w;
    uint64_t queued = 300;
    w.read(queued, 0);
    w.cross(1000 * ms);  // 256 late
    w.read(queued, 1000 * ms);  // the last 44, and the queue is empty
    EXPECT_EQ(w.cross(1000 * ms), 300u);
    // The sender writes again later: a fresh start, not a burst into the past.
    queued = 20;
    w.read(queued, 1200 * ms);
    EXPECT_EQ(w.cross(1200 * ms), 300u);
    EXPECT_EQ(w.cross(1200 * ms + at(20)), 320u);
}

}  // namespace
