// Byte input: the shared deadline, the keyboard from 90 ticks, the DCD rule,
// the ring's wrap and its full state.
#include "serial_fixture.h"

namespace mvtest {
namespace {

// Opens the port for the tests; the base fixture closes it again in TearDown.
class SerialGet : public SerialLine {
  protected:
    void SetUp() override {
        SerialLine::SetUp();
        open_port();
        // Must be read after open_port, which itself waits for a tick. Taken earlier, the expected
        // tick counts below would be off.
        start = tick_count();
    }
    uint32_t start = 0;
};

TEST_F(SerialGet, ALimitOfZeroContinuesTheDeadlineStartedBefore) {
    peer->feed_at(start + 10, {0x7E});
    EXPECT_EQ(serial_get(54), 0);
    EXPECT_EQ(last_byte, 0x7E);
    EXPECT_EQ(tick_count(), start + 10);
    // The first call set the deadline to start + 54 and used 10 ticks of it. A limit of 0 sets no
    // new one, so this call waits the remaining 44.
    EXPECT_EQ(serial_get(0), -1);
    EXPECT_EQ(tick_count(), start + 54) << "one deadline of 54 ticks from the first call";
    EXPECT_EQ(serial_get(3), -1);
    // A limit above 0 starts afresh from the current tick: 54 + 3 = 57.
    EXPECT_EQ(tick_count(), start + 57);
}

TEST_F(SerialGet, AByteInTheRingIsTakenEvenWhenTheDeadlineHasPassed) {
    // Lets a deadline run out first. The calls with limit 0 below inherit it, and still succeed
    // because the ring is looked at before the clock.
    EXPECT_EQ(serial_get(3), -1);
    peer->feed({0x31, 0x32});
    pc::advance_ticks(2);
    EXPECT_EQ(rx_ring.count, 2);
    uint32_t t = tick_count();
    EXPECT_EQ(serial_get(0), 0);
    EXPECT_EQ(last_byte, 0x31);
    EXPECT_EQ(serial_get(0), 0);
    EXPECT_EQ(last_byte, 0x32);
    EXPECT_EQ(tick_count(), t);
    EXPECT_EQ(rx_ring.count, 0);
}

TEST_F(SerialGet, OnlyWaitsOfNinetyTicksOrMoreLookAtTheKeyboard) {
    FakeKeyboard::keys = {kEscKey};
    EXPECT_EQ(serial_get(89), -1);
    EXPECT_EQ(tick_count(), start + 89) << "ESC waiting, but a wait of 89 ticks runs out";
    // The keyboard is not even polled in a short wait, so the key stays queued for the next call.
    EXPECT_EQ(FakeKeyboard::checks, 0);
    uint32_t t = tick_count();
    EXPECT_EQ(serial_get(90), -1);
    EXPECT_EQ(tick_count(), t) << "ESC ends a wait of 90 ticks at once";
    EXPECT_TRUE(FakeKeyboard::keys.empty());

    FakeKeyboard::keys = {kKeyA};
    t = tick_count();
    // The key is removed from the queue but does not end the wait, and it does not extend the
    // deadline either.
    EXPECT_EQ(serial_get(90), -1);
    EXPECT_EQ(tick_count(), t + 90) << "another key is taken and the wait goes on";
    EXPECT_TRUE(FakeKeyboard::keys.empty());
}

TEST_F(SerialGet, LowDcdFailsWithinTwoTicksWhateverCarrierCheckSays) {
    for (uint8_t check : {0, 1}) {
        carrier_check = check;
        peer->set_dcd(false);
        uint32_t t = tick_count();
        EXPECT_EQ(serial_get(54), -1);
        EXPECT_LE(tick_count() - t, 2u) << int(check);
        // The setting changes only the answer of carrier_ok: with the check off it reports a
        // carrier although DCD is low. The read above fails in both cases.
        EXPECT_EQ(carrier_ok(), check ? 0 : 1);
        peer->set_dcd(true);
    }
}

TEST_F(SerialGet, ACarrierThatComesBackWithinATickIsNoFailure) {
    peer->set_dcd(false);
    // DCD is low when the wait begins and returns one tick later, so a single low reading must not
    // end the wait. The byte at tick 10 proves that it went on.
    peer->at(start + 1, [](ScriptedPeer& p) { p.set_dcd(true); });
    peer->feed_at(start + 10, {0x44});
    EXPECT_EQ(serial_get(54), 0);
    EXPECT_EQ(last_byte, 0x44);
}

TEST_F(SerialGet, HeadAndTailStepFrom16383ToZero) {
    // Starting two places before the end puts the bytes at 16382, 16383 and 0, which leaves both
    // indices at 1.
    rx_ring.head = 16382;
    rx_ring.tail = 16382;
    peer->feed({1, 2, 3});
    for (uint8_t want : {1, 2, 3}) {
        ASSERT_EQ(serial_get(18), 0);
        EXPECT_EQ(last_byte, want);
    }
    EXPECT_EQ(rx_ring.head, 1);
    EXPECT_EQ(rx_ring.tail, 1);
    EXPECT_EQ(rx_ring.buffer[16383], 2);
    EXPECT_EQ(rx_ring.buffer[0], 3);
}

TEST_F(SerialGet, AFullRingDropsAndCountsNewBytesAndKeepsTheUnreadOnes) {
    Bytes stream;
    // Multiplying by 7 makes neighbouring bytes differ and repeats only after 256 of them, so a
    // byte lost or overwritten shows up as a wrong value in the loop below.
    for (int i = 0; i < 16390; ++i) stream.push_back(uint8_t(i * 7));
    peer->feed(stream);
    pc::advance_ticks(400);  // 16390 characters at 9600 bit/s take 17 seconds
    EXPECT_EQ(rx_ring.count, kRingSize - 1);
    // The ring holds one byte less than its size, 16383, and the remaining 16390 - 16383 = 7 are
    // counted as dropped.
    EXPECT_EQ(rx_ring.overflows, 7u);
    for (int i = 0; i < kRingSize - 1; ++i) {
        ASSERT_EQ(serial_get(1), 0);
        ASSERT_EQ(last_byte, uint8_t(i * 7)) << i;
    }
    // After the unread bytes the ring is empty; the seven dropped ones must not turn up late.
    EXPECT_EQ(serial_get(1), -1);
}

TEST_F(SerialGet, EmptyingAFullRingTakesNoTime) {
    peer->feed(Bytes(2000, 0x5A));
    pc::advance_ticks(60);  // 2000 characters at 9600 bit/s: about two seconds
    ASSERT_EQ(rx_ring.count, 2000);
    uint32_t t = tick_count();
    // A limit of 18 ticks is given, but with a byte at hand the call must return without letting
    // the clock move.
    for (int i = 0; i < 2000; ++i) ASSERT_EQ(serial_get(18), 0);
    EXPECT_EQ(tick_count(), t) << "a program taking bytes is busy, not idle";
}

TEST_F(SerialGet, RxFlushDropsEverythingInTheRing) {
    peer->feed({1, 2, 3});
    pc::advance_ticks(1);
    rx_flush();
    EXPECT_EQ(rx_ring.count, 0);
    // The wait has to run out, which shows that the flushed bytes cannot be read any more.
    EXPECT_EQ(serial_get(2), -1);
}

}  // namespace
}  // namespace mvtest
