// Byte output (paced, with the CTS wait) and the b_xoff answers that the
// receive interrupt owes while the receiver has paused the sender.
#include "serial_fixture.h"

namespace mvtest {
namespace {

const Bytes kXoff = {0x16, 0x13, 0x01, 0x02, 0x03, 0x04, 0xC1, 0xC2};
const Bytes kOther = {0x16, 0x15, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};

void send_whole(const Bytes& packet) {
    begin_packet();
    for (uint8_t b : packet) serial_put(b);
    end_packet();
}
int xoffs_sent = 0;
void send_test_xoff() {
    ++xoffs_sent;
    send_whole(kXoff);
}

class SerialPut : public SerialLine {
  protected:
    void SetUp() override {
        SerialLine::SetUp();
        open_port();
        start = tick_count();
        xoffs_sent = 0;
        xoff_sender = send_test_xoff;
    }
    void TearDown() override {
        xoff_sender = nullptr;
        SerialLine::TearDown();
    }
    uint32_t start = 0;
};

TEST_F(SerialPut, BytesLeaveAtTheLineRate) {
    uint64_t t0 = pc::now_ns();
    for (uint8_t b : kOther) serial_put(b);
    EXPECT_LT(pc::now_ns() - t0, 7 * 1041667u) << "serial_put returns once the byte is in THR";
    drain_transmitter();
    EXPECT_EQ(peer->sent(), kOther);
    const auto& log = peer->sent_log();
    EXPECT_NEAR(double(log.back().ns - log.front().ns), 7 * 1041667.0, 10.0) << "9600 8N1";
}

TEST_F(SerialPut, ALineThatTakesNoMoreBytesReadsAsALostCarrier) {
    EXPECT_EQ(carrier_ok(), 1);
    peer->stop_taking(true);
    const uint32_t begin = tick_count();
    serial_put(0x41);  // into the holding register, and no further
    serial_put(0x42);
    EXPECT_LE(tick_count() - begin, uint32_t(timeout_table[15])) << "within the longest wait for a data byte";
    EXPECT_EQ(carrier_ok(), 0);
    // With the peer still gone, what follows goes to nowhere at the line
    // rate (a sender told to ignore the carrier comes to its time-outs), not
    // ten seconds a byte.
    const uint32_t more = tick_count();
    for (int i = 0; i < 100; ++i) serial_put(0x44);
    EXPECT_LE(tick_count() - more, 4u) << "100 bytes at 9600 bit/s";
    peer->stop_taking(false);
    serial_put(0x43);
    for (int i = 0; i < 40 && carrier_ok() == 0; ++i) pc::advance_ticks(1);
    EXPECT_EQ(carrier_ok(), 1) << "the carrier is back once the line takes bytes again";
}

TEST_F(SerialPut, TheCtsWaitHoldsTheByteUntilCtsComes) {
    cts_check = 1;
    peer->set_cts(false);
    peer->at(start + 3, [](ScriptedPeer& p) { p.set_cts(true); });
    serial_put(0x5A);
    ASSERT_EQ(peer->sent(), Bytes({0x5A}));
    EXPECT_EQ(peer->sent_log()[0].tick, start + 3);
}

TEST_F(SerialPut, TheCtsWaitGivesUpOnEscOrCarrierLoss) {
    cts_check = 1;
    peer->set_cts(false);
    FakeKeyboard::keys = {kEscKey};
    serial_put(0x01);
    EXPECT_TRUE(peer->sent().empty());

    carrier_check = 1;
    peer->set_dcd(false);
    serial_put(0x02);
    EXPECT_TRUE(peer->sent().empty());

    cts_check = 0;
    serial_put(0x03);
    EXPECT_EQ(peer->sent(), Bytes({0x03})) << "without cts_check CTS is not looked at";
}

TEST_F(SerialPut, BytesArrivingWhilePausedAreDroppedAndAnsweredBetweenPackets) {
    rx_paused = 1;
    // Three bytes arrive while the foreground is in the middle of a packet.
    peer->on_byte([](ScriptedPeer& p, const mvtest::SentByte& s) {
        if (p.sent().size() == 2) p.feed_at_ns(s.ns + 1000, {0xD1, 0xD2, 0xD3});
    });
    send_whole(kOther);
    drain_transmitter();
    Bytes want = kOther;
    for (int i = 0; i < 3; ++i) want.insert(want.end(), kXoff.begin(), kXoff.end());
    EXPECT_EQ(peer->sent(), want) << "the packet went out whole, then one b_xoff per dropped byte";
    EXPECT_EQ(xoffs_sent, 3);
    EXPECT_EQ(rx_ring.head, rx_ring.tail) << "nothing was stored";
    EXPECT_EQ(xoff_owed, 0);
}

TEST_F(SerialPut, SerialGetAnswersWhileItWaits) {
    rx_paused = 1;
    peer->feed_at(start + 4, {0xEE});
    EXPECT_EQ(serial_get(20), -1);
    drain_transmitter();
    EXPECT_EQ(peer->sent(), kXoff);
    EXPECT_EQ(peer->sent_log()[0].tick, start + 4) << "answered as soon as the byte was dropped";
}

TEST_F(SerialPut, AnOwedAnswerGoesBeforeTheNextPacket) {
    rx_paused = 1;
    peer->feed({0xEE});
    pc::advance_ns(2'000'000);
    EXPECT_EQ(xoff_owed, 1);
    rx_paused = 0;  // the receiver ends the pause and sends its b_xon
    send_whole(kOther);
    drain_transmitter();
    Bytes want = kXoff;
    want.insert(want.end(), kOther.begin(), kOther.end());
    EXPECT_EQ(peer->sent(), want);
}

TEST_F(SerialPut, WithoutASenderTheAnswersStayOwed) {
    xoff_sender = nullptr;
    rx_paused = 1;
    peer->feed({1, 2});
    EXPECT_EQ(serial_get(5), -1);
    EXPECT_EQ(xoff_owed, 2);
    EXPECT_TRUE(peer->sent().empty());
}

// A burst dropped during a pause gets a few answers a tick, not one a byte
// (on a fast link a socket's worth of bytes is still in flight).
TEST_F(SerialPut, DroppedBytesAreAnsweredAtMostEightATick) {
    xoff_sender = nullptr;  // the answers stay owed and can be counted
    rx_paused = 1;
    peer->feed_at(start + 2, Bytes(12, 0xEE));
    peer->feed_at(start + 4, {0xEF, 0xEF});
    EXPECT_EQ(serial_get(3), -1);
    EXPECT_EQ(xoff_owed, 8) << "twelve bytes in one tick";
    EXPECT_EQ(serial_get(3), -1);
    EXPECT_EQ(xoff_owed, 10) << "two more in a later tick";
    EXPECT_EQ(rx_ring.head, rx_ring.tail) << "nothing was stored";
}

}  // namespace
}  // namespace mvtest
