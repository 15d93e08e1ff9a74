// CAN among the data: a file's own runs of any length arrive; CAN written
// into the sender's line (MOLHALT) and the sender's own abort end the receive.
#include <algorithm>

#include "receiver_fixture.h"

namespace mvtest {
namespace {

using CanTest = ReceiverTest;
constexpr uint8_t h = 0x5E;
constexpr uint8_t kCan = 0x18;

Bytes slice(const Bytes& d, size_t from, size_t to) { return Bytes(d.begin() + long(from), d.begin() + long(to)); }

// 3000 bytes with a run of `n` CAN from `at` (data has no CAN elsewhere).
Bytes with_run(size_t n, size_t at, int seed) {
    Bytes data = wire::pattern(3000, seed, {h, kCan});
    std::fill(data.begin() + long(at), data.begin() + long(at + n), kCan);
    return data;
}

TEST_F(CanTest, RunsOfCanInTheDataArriveWherever) {
    struct Place {
        const char* what;
        size_t at;
    } places[] = {
        {"inside a block", 400}, {"at a block's start", 1000}, {"over a block's end", 980}, {"at the end", 2936}};
    for (size_t n : {4, 5, 6, 10, 64}) {
        for (const Place& p : places) {
            if (p.at + n > 3000) continue;
            SCOPED_TRACE(std::to_string(n) + " CAN " + p.what);
            TearDown();
            SetUp();
            Bytes data = with_run(n, p.at, int(n));
            script_file("RUN.BIN", h, data);
            EXPECT_EQ(receive(nullptr), 3);
            EXPECT_EQ(sent(), cat({wire::b_apto(kOld), wire::b_ack(kOld, 0), wire::b_ack(h, 3000)})) << hex(sent());
            EXPECT_EQ(read_file("RUN.BIN"), data);
        }
    }
}

// A block of the same length that fails its check (noise) is sent again,
// whatever CAN it holds.
TEST_F(CanTest, ADamagedBlockHoldingARunIsSentAgainNotTakenForAnAbort) {
    Bytes data = with_run(64, 1200, 3);
    Bytes hit = data;
    hit[1500] ^= 0x10;
    wire::SenderStream first(h);
    first.data(slice(data, 0, 1000)).crc().data(slice(hit, 1000, 2000));
    first.raw(wire::b_crc(h, 2000, wire::crc16(slice(data, 0, 2000))));
    wire::SenderStream again(h);
    again.go_back(1000).data(slice(data, 1000, 2000)).crc().data(slice(data, 2000, 3000)).crc().fend();
    peer->when_sent(wire::b_apto(kOld), wire::b_init(kOld, "HIT.BIN", 1, h, 3000));
    peer->when_sent(wire::b_ack(kOld, 0), first.bytes);
    peer->when_sent(wire::b_nak(h, 1000), again.bytes);
    EXPECT_EQ(receive(nullptr), 3);
    EXPECT_EQ(sent(), cat({wire::b_apto(kOld), wire::b_ack(kOld, 0), wire::b_nak(h, 1000), wire::b_ack(h, 3000)}))
        << hex(sent());
    EXPECT_EQ(read_file("HIT.BIN"), data);
}

// MOLHALT's ten CAN land among the sender's bytes: the block they fall into
// fails its check and is longer than the sender's. The receive ends there, and
// the sender, who knows nothing of them, gets the CAN abort.
TEST_F(CanTest, CanWrittenIntoTheSendersLineEndsTheReceiveAtThatBlocksCheck) {
    struct Case {
        const char* what;
        size_t run, run_at;  // the file's own CAN
        size_t block;        // the second block's length
        size_t halt_at;      // where in it the ten CAN land
        size_t spacing;      // sender's bytes between two of them
    } cases[] = {
        {"in a block of plain data", 0, 0, 1000, 300, 0},
        {"beside the file's own run", 6, 1300, 1000, 306, 0},
        {"in a full block", 0, 0, 4096, 2000, 0},
        {"at the block's end", 0, 0, 1000, 1000, 0},
        {"one by one between the sender's bytes", 0, 0, 1000, 300, 1},
        {"every third byte", 0, 0, 1000, 300, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        Bytes data = wire::pattern(6000, 35, {h, kCan});
        std::fill(data.begin() + long(c.run_at), data.begin() + long(c.run_at + c.run), kCan);
        Bytes second = slice(data, 1000, 1000 + c.block);
        Bytes halted = slice(second, 0, c.halt_at);
        size_t at = c.halt_at;
        for (int i = 0; i < 10; ++i) {
            halted.push_back(kCan);
            for (size_t k = 0; k < c.spacing && at < second.size(); ++k) halted.push_back(second[at++]);
        }
        append(halted, slice(second, at, second.size()));
        wire::SenderStream s(h);
        s.data(slice(data, 0, 1000)).crc();
        append(s.bytes, halted);  // what arrives: the sender's bytes with the ten CAN among them
        s.raw(wire::b_crc(h, uint32_t(1000 + c.block), wire::crc16(slice(data, 0, 1000 + c.block))));
        s.raw(wire::stream(h, slice(data, 1000 + c.block, 6000)));
        peer->when_sent(wire::b_apto(kOld), wire::b_init(kOld, "HALT.BIN", 1, h, 6000));
        peer->when_sent(wire::b_ack(kOld, 0), s.bytes);
        EXPECT_EQ(receive(nullptr), -2);
        EXPECT_EQ(sent(), cat({wire::b_apto(kOld), wire::b_ack(kOld, 0), wire::can_abort(h)})) << hex(sent());
        EXPECT_NE(console().find("Ctrl-X abort\r\n** recovery possible **"), std::string::npos) << console();
        EXPECT_EQ(read_file("HALT.BAD"), slice(data, 0, 1000));
    }
}

// The ten CAN may land in a packet: among its fields, or just after its
// header byte (where more than the six of a sender's own abort come).
TEST_F(CanTest, CanWrittenIntoAPacketEndsTheReceiveToo) {
    Bytes data = wire::pattern(3000, 36, {h, kCan});
    Bytes crc = wire::b_crc(h, 2000, wire::crc16(slice(data, 0, 2000)));
    struct Case {
        const char* what;
        size_t at;  // where in the b_crc they land
    } cases[] = {{"among its fields", 3}, {"after its header byte", 1}, {"before its CRC", 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        wire::SenderStream s(h);
        s.data(slice(data, 0, 1000)).crc().data(slice(data, 1000, 2000));
        Bytes halted = slice(crc, 0, c.at);
        append(halted, Bytes(10, kCan));
        append(halted, slice(crc, c.at, crc.size()));
        s.raw(halted).raw(wire::stream(h, slice(data, 2000, 3000)));
        peer->when_sent(wire::b_apto(kOld), wire::b_init(kOld, "PKT.BIN", 1, h, 3000));
        peer->when_sent(wire::b_ack(kOld, 0), s.bytes);
        EXPECT_EQ(receive(nullptr), -2);
        EXPECT_EQ(sent(), cat({wire::b_apto(kOld), wire::b_ack(kOld, 0), wire::can_abort(h)})) << hex(sent());
        EXPECT_NE(console().find("Ctrl-X abort"), std::string::npos) << console();
        EXPECT_EQ(read_file("PKT.BAD"), slice(data, 0, 1000));
    }
}

// Data of the abandoned stream still coming in after a b_nak may hold CAN
// runs; CAN after which the line falls silent were written into it.
TEST_F(CanTest, CanAmongTheAbandonedStreamIsDataButCanBeforeSilenceIsAnAbort) {
    for (bool late : {false, true}) {
        SCOPED_TRACE(late ? "CAN and silence" : "in the abandoned stream");
        TearDown();
        SetUp();
        Bytes data = with_run(10, 2100, 4);
        wire::SenderStream first(h);
        first.data(slice(data, 0, 1000)).crc().data(slice(data, 1000, 2000));
        first.raw(wire::b_crc(h, 2000, uint16_t(first.running_crc ^ 1)));
        peer->when_sent(wire::b_apto(kOld), wire::b_init(kOld, "OLD.BIN", 1, h, 3000));
        peer->when_sent(wire::b_ack(kOld, 0), first.bytes);
        wire::SenderStream stale(h, 2000);
        stale.data(slice(data, 2000, 2500));
        wire::SenderStream again(h);
        again.go_back(1000).data(slice(data, 1000, 2000)).crc().data(slice(data, 2000, 3000)).crc().fend();
        if (late) {
            // Nothing follows them on the line: a stranger's CAN.
            peer->when_sent(wire::b_nak(h, 1000), Bytes(10, kCan));
        } else {
            append(stale.bytes, again.bytes);
            peer->when_sent(wire::b_nak(h, 1000), stale.bytes);
        }
        if (late) {
            EXPECT_EQ(receive(nullptr), -2);
            EXPECT_EQ(sent(), cat({wire::b_apto(kOld), wire::b_ack(kOld, 0), wire::b_nak(h, 1000), wire::can_abort(h)}))
                << hex(sent());
            EXPECT_NE(console().find("Ctrl-X abort"), std::string::npos) << console();
        } else {
            EXPECT_EQ(receive(nullptr), 3);
            EXPECT_EQ(sent(),
                      cat({wire::b_apto(kOld), wire::b_ack(kOld, 0), wire::b_nak(h, 1000), wire::b_ack(h, 3000)}))
                << hex(sent());
            EXPECT_EQ(read_file("OLD.BIN"), data);
        }
    }
}

// The sender's own abort (the header byte and six CAN) ends the wait for a
// b_return at once, and no CAN goes back.
TEST_F(CanTest, TheSendersAbortEndsTheWaitForItsReturn) {
    Bytes data = wire::pattern(3000, 5, {h, kCan});
    wire::SenderStream first(h);
    first.data(slice(data, 0, 1000)).crc().data(slice(data, 1000, 2000));
    first.raw(wire::b_crc(h, 2000, uint16_t(first.running_crc ^ 1)));
    peer->when_sent(wire::b_apto(kOld), wire::b_init(kOld, "ABT.BIN", 1, h, 3000));
    peer->when_sent(wire::b_ack(kOld, 0), first.bytes);
    peer->when_sent(wire::b_nak(h, 1000), wire::can_abort(h));
    EXPECT_EQ(receive(nullptr), -2);
    EXPECT_EQ(sent(), cat({wire::b_apto(kOld), wire::b_ack(kOld, 0), wire::b_nak(h, 1000)})) << hex(sent());
    EXPECT_NE(console().find("Ctrl-X abort"), std::string::npos) << console();
}

}  // namespace
}  // namespace mvtest
