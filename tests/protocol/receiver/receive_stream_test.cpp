// The data stream: blocks, packets in the stream, repairs, the end of the file.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "protocol/transfer.h"
#include "receiver_fixture.h"
#include "serial/serial.h"
#include "settings/settings.h"

namespace mvtest {
namespace {

using StreamTest = ReceiverTest;

Bytes slice(const Bytes& d, size_t from, size_t to) { return Bytes(d.begin() + long(from), d.begin() + long(to)); }

TEST_F(StreamTest, FirstDataByteEqualToTheOldHeaderByteGetsOneMoreAckAndIsStillData) {
    Bytes data = wire::pattern(1500, 9, {0x16, 0x50});
    data[0] = kOld;
    script_file("FIRST.TXT", 0x50, data);
    EXPECT_EQ(receive(nullptr), 1);
    EXPECT_EQ(sent(), cat({wire::b_apto(kOld), wire::b_ack(kOld, 0), wire::b_ack(kOld, 0), wire::b_ack(0x50, 1500)}))
        << hex(sent());
    EXPECT_EQ(read_file("FIRST.TXT"), data);
}

// With the header byte staying 22, the first byte after the b_ack of an empty
// file, or of a resume at the end, is the b_fend itself: the extra b_ack must
// not throw away the rest of that packet.
TEST_F(StreamTest, EmptyFileUnderHeaderByte22IsReceived) {
    peer->when_sent(wire::b_apto(kOld), wire::b_init(kOld, "EMPTY.TXT", 1, kOld, 0));
    peer->when_sent(wire::b_ack(kOld, 0), wire::b_fend(kOld, 0));
    EXPECT_EQ(receive(nullptr), 0);
    EXPECT_EQ(sent(), cat({wire::b_apto(kOld), repeat(wire::b_ack(kOld, 0), 3)})) << hex(sent());
    EXPECT_TRUE(exists("EMPTY.TXT"));
    EXPECT_EQ(read_file("EMPTY.TXT").size(), 0u);
    EXPECT_EQ(console().find("Time-out after header"), std::string::npos) << console();
}

TEST_F(StreamTest, ResumeAtTheFilesEndUnderHeaderByte22IsReceived) {
    Bytes data = wire::pattern(2000, 10);
    plant_working_file("DONE.TXT", data, 2000);
    peer->when_sent(wire::b_apto(kOld), wire::b_init(kOld, "DONE.TXT", 1, kOld, 2000));
    peer->when_sent(wire::b_ack(kOld, 2000), wire::b_fend(kOld, 0));
    EXPECT_EQ(receive(nullptr), 2);
    EXPECT_EQ(sent(), cat({wire::b_apto(kOld), repeat(wire::b_ack(kOld, 2000), 3)})) << hex(sent());
    EXPECT_EQ(read_file("DONE.TXT"), data);
}

TEST_F(StreamTest, ByteBeyond4096UncheckedAsksForAResendFromTheCheckedEnd) {
    Bytes data = wire::pattern(6000, 11, {0x51});
    wire::SenderStream first(0x51);
    first.data(slice(data, 0, 1000)).crc().data(slice(data, 1000, 5097));  // 4097 bytes without a b_crc
    wire::SenderStream again(0x51);
    again.go_back(1000).data(slice(data, 1000, 5000)).crc().data(slice(data, 5000, 6000)).crc().fend();
    peer->when_sent(wire::b_apto(kOld), wire::b_init(kOld, "BIG.TXT", 1, 0x51, 6000));
    peer->when_sent(wire::b_ack(kOld, 0), first.bytes);
    peer->when_sent(wire::b_nak(0x51, 1000), again.bytes);
    EXPECT_EQ(receive(nullptr), 6);
    EXPECT_EQ(sent(), cat({wire::b_apto(kOld), wire::b_ack(kOld, 0), wire::b_nak(0x51, 1000), wire::b_ack(0x51, 6000)}))
        << hex(sent());
    EXPECT_EQ(read_file("BIG.TXT"), data);
    EXPECT_NE(console().find(".x"), std::string::npos);
}

TEST_F(StreamTest, CrcRightButPositionWrongIsAnOffsetError) {
    Bytes data = wire::pattern(2000, 12, {0x52});
    wire::SenderStream first(0x52);
    first.data(slice(data, 0, 1000)).crc().data(slice(data, 1000, 2000));
    first.raw(wire::b_crc(0x52, 1999, first.running_crc));
    wire::SenderStream again(0x52);
    again.go_back(1000).data(slice(data, 1000, 2000)).crc().fend();
    peer->when_sent(wire::b_apto(kOld), wire::b_init(kOld, "OFF.TXT", 1, 0x52, 2000));
    peer->when_sent(wire::b_ack(kOld, 0), first.bytes);
    peer->when_sent(wire::b_nak(0x52, 1000), again.bytes);
    EXPECT_EQ(receive(nullptr), 2);
    EXPECT_EQ(sent(), cat({wire::b_apto(kOld), wire::b_ack(kOld, 0), wire::b_nak(0x52, 1000), wire::b_ack(0x52, 2000)}))
        << hex(sent());
    EXPECT_EQ(read_file("OFF.TXT"), data);
    // '.' for each b_crc whose CRC matched, the Offset error one too, then 'x' for the resend.
    EXPECT_NE(console().find("..Offset error\r\nx"), std::string::npos) << console();
}

// A file of 3000 bytes whose second block arrives damaged.
void damaged_second_block(ScriptedPeer& peer, const Bytes& data) {
    wire::SenderStream first(0x53);
    first.data(slice(data, 0, 1000)).crc().data(slice(data, 1000, 2000));
    first.raw(wire::b_crc(0x53, 2000, uint16_t(first.running_crc ^ 1)));
    peer.when_sent(wire::b_apto(kOld), wire::b_init(kOld, "RET.TXT", 1, 0x53, 3000));
    peer.when_sent(wire::b_ack(kOld, 0), first.bytes);
}

TEST_F(StreamTest, AReturnToAnEarlierPositionMovesTheWorkingFileThere) {
    Bytes data = wire::pattern(3000, 13, {0x53});
    damaged_second_block(*peer, data);
    wire::SenderStream again(0x53);
    again.go_back(500).data(slice(data, 500, 2000)).crc().data(slice(data, 2000, 3000)).crc().fend();
    peer->when_sent(wire::b_nak(0x53, 1000), again.bytes);
    EXPECT_EQ(receive(nullptr), 3);
    EXPECT_EQ(read_file("RET.TXT"), data);
    EXPECT_EQ(sent(), cat({wire::b_apto(kOld), wire::b_ack(kOld, 0), wire::b_nak(0x53, 1000), wire::b_ack(0x53, 3000)}))
        << hex(sent());
}

TEST_F(StreamTest, AReturnBeyondTheCheckedDataIsAskedForAgain) {
    Bytes data = wire::pattern(3000, 14, {0x53});
    damaged_second_block(*peer, data);
    peer->when_sent(wire::b_nak(0x53, 1000), wire::b_return(0x53, 1500));  // beyond what the working file holds
    wire::SenderStream again(0x53);
    again.go_back(1000).data(slice(data, 1000, 3000)).crc().fend();
    peer->when_sent(wire::b_nak(0x53, 1000), again.bytes);
    EXPECT_EQ(receive(nullptr), 3);
    EXPECT_EQ(read_file("RET.TXT"), data);
    EXPECT_EQ(sent(), cat({wire::b_apto(kOld), wire::b_ack(kOld, 0), repeat(wire::b_nak(0x53, 1000), 2),
                           wire::b_ack(0x53, 3000)}))
        << hex(sent());
}

TEST_F(StreamTest, AReturnInTheStreamBeyondTheCheckedDataAsksForAResend) {
    Bytes data = wire::pattern(2000, 15, {0x54});
    wire::SenderStream first(0x54);
    first.data(slice(data, 0, 1000)).crc().raw(wire::b_return(0x54, 1800));
    wire::SenderStream again(0x54);
    again.go_back(1000).data(slice(data, 1000, 2000)).crc().fend();
    peer->when_sent(wire::b_apto(kOld), wire::b_init(kOld, "JMP.TXT", 1, 0x54, 2000));
    peer->when_sent(wire::b_ack(kOld, 0), first.bytes);
    peer->when_sent(wire::b_nak(0x54, 1000), again.bytes);
    EXPECT_EQ(receive(nullptr), 2);
    EXPECT_EQ(read_file("JMP.TXT"), data);
}

TEST_F(StreamTest, DataBeyondTheAnnouncedSizeIsNotTaken) {
    Bytes data = wire::pattern(150, 16, {0x55});
    wire::SenderStream first(0x55);
    first.data(data).crc();  // 150 bytes of a file announced with 100
    wire::SenderStream again(0x55);
    again.go_back(0).data(slice(data, 0, 100)).crc().fend();
    peer->when_sent(wire::b_apto(kOld), wire::b_init(kOld, "SIZE.TXT", 1, 0x55, 100));
    peer->when_sent(wire::b_ack(kOld, 0), first.bytes);
    peer->when_sent(wire::b_nak(0x55, 0), again.bytes);
    EXPECT_EQ(receive(nullptr), 0);
    EXPECT_EQ(read_file("SIZE.TXT"), slice(data, 0, 100));
    EXPECT_EQ(sent(), cat({wire::b_apto(kOld), wire::b_ack(kOld, 0), wire::b_nak(0x55, 0), wire::b_ack(0x55, 100)}))
        << hex(sent());
}

TEST_F(StreamTest, AFileEndingShortOfItsSizeIsNotTakenAsComplete) {
    Bytes data = wire::pattern(2000, 17, {0x56});
    wire::SenderStream first(0x56);
    first.data(slice(data, 0, 1000)).crc().fend();
    wire::SenderStream again(0x56);
    again.go_back(1000).data(slice(data, 1000, 2000)).crc().fend();
    peer->when_sent(wire::b_apto(kOld), wire::b_init(kOld, "SHORT.TXT", 1, 0x56, 2000));
    peer->when_sent(wire::b_ack(kOld, 0), first.bytes);
    peer->when_sent(wire::b_nak(0x56, 1000), again.bytes);
    EXPECT_EQ(receive(nullptr), 2);
    EXPECT_EQ(read_file("SHORT.TXT"), data);
}

TEST_F(StreamTest, EndOfBatchInTheMiddleKeepsOnlyTheCheckedBlocks) {
    Bytes data = wire::pattern(3000, 18, {0x57});
    wire::SenderStream s(0x57);
    s.data(slice(data, 0, 1000)).crc().data(slice(data, 1000, 1300)).raw(wire::b_end(0x57));
    peer->when_sent(wire::b_apto(kOld), wire::b_init(kOld, "CUT.TXT", 1, 0x57, 3000));
    peer->when_sent(wire::b_ack(kOld, 0), s.bytes);
    EXPECT_EQ(receive(nullptr), -3);
    EXPECT_EQ(sent(), cat({wire::b_apto(kOld), wire::b_ack(kOld, 0), wire::can_abort(0x57)})) << hex(sent());
    EXPECT_EQ(read_file("CUT.BAD"), slice(data, 0, 1000));  // not the 300 bytes no b_crc checked
    EXPECT_FALSE(exists("CUT.TXT"));
    EXPECT_NE(console().find("Abnormal end"), std::string::npos);
    EXPECT_FALSE(exists("tavlin.log"));
}

TEST_F(StreamTest, EscOnASilentLineEndsAsATimeOut) {
    Bytes data = wire::pattern(3000, 19, {0x58});
    wire::SenderStream s(0x58);
    s.data(slice(data, 0, 1000)).crc();
    peer->when_sent(wire::b_apto(kOld), wire::b_init(kOld, "ESC.TXT", 1, 0x58, 3000));
    peer->when_sent(wire::b_ack(kOld, 0), s.bytes);
    press_esc_at(200);
    EXPECT_EQ(receive(nullptr), -2);
    std::string text = console();
    EXPECT_NE(text.find("Time-out or carrier"), std::string::npos) << text;
    EXPECT_EQ(text.find("Quick 5xCTRL-X to abort"), std::string::npos) << text;
    EXPECT_EQ(sent(), cat({wire::b_apto(kOld), wire::b_ack(kOld, 0), wire::can_abort(0x58)})) << hex(sent());
    EXPECT_LT(peer->sent_log().back().tick, 220u);  // at the key, not after 270 silent ticks
    EXPECT_EQ(read_file("ESC.BAD"), slice(data, 0, 1000));
}

TEST_F(StreamTest, ResultIsTheLengthInThousands) {
    Bytes small = wire::pattern(999, 20);
    script_file("A.TXT", 0x59, small);
    EXPECT_EQ(receive(nullptr), 0);
    Bytes exact = wire::pattern(1000, 21);
    script_file("B.TXT", 0x5A, exact, 0, 1000, 1000, 0x59);  // the next file of the batch
    EXPECT_EQ(receive(nullptr), 1);
    EXPECT_EQ(read_file("A.TXT"), small);
    EXPECT_EQ(read_file("B.TXT"), exact);
}

TEST_F(StreamTest, ResultOfAVeryLongFileStaysPositive) {
    const uint32_t size = 33'000'000;
    {
        plant_working_file("HUGE.DAT", {}, size);
        ASSERT_EQ(truncate(path("HUGE.BAD").c_str(), size), 0);  // a sparse working file, complete
    }
    peer->when_sent(wire::b_apto(kOld), wire::b_init(kOld, "HUGE.DAT", 1, 0x5A, size));
    peer->when_sent(wire::b_ack(kOld, size), wire::b_fend(0x5A, 0));
    EXPECT_EQ(receive(nullptr), 32767);
    struct stat st;
    ASSERT_EQ(stat(path("HUGE.DAT").c_str(), &st), 0);
    EXPECT_EQ(uint64_t(st.st_size), size);
}

// The ring fills while the receiver is held up (here by a CTS wait in the
// middle of its b_ack): three b_xoff above 15872 bytes, one more for each
// byte that arrives while paused, b_xon once the ring is empty, and the lost
// bytes come again after a resend.
class RingTest : public ReceiverTest {
  protected:
    static constexpr uint8_t h = 0x5B;
    Bytes data = wire::pattern(20000, 22, {0x16, h});

    // The b_ack's fields are out and the ring emptied: its CRC waits for CTS
    // while `burst` comes in.
    void burst_during_ack(const Bytes& burst, uint32_t size = 20000) {
        cts_check = 1;
        peer->when_sent(wire::b_apto(kOld), wire::b_init(kOld, "RING.TXT", 1, h, size));
        peer->on_byte([this, burst](ScriptedPeer& p, const SentByte& s) {
            if (seen_ < 17 + 6 && ++seen_ == 17 + 6) {
                p.set_cts(false);
                p.feed_at(s.tick + 1, burst);
                release_cts_when_all_in(p, s.tick + 2);
            }
        });
    }
    // The burst comes at the line's pace; CTS rises a tick after its last byte.
    void release_cts_when_all_in(ScriptedPeer& p, uint32_t tick) {
        p.at(tick, [this, tick](ScriptedPeer& q) {
            if (q.pending() == 0)
                q.at(tick + 1, [](ScriptedPeer& r) { r.set_cts(true); });
            else
                release_cts_when_all_in(q, tick + 1);
        });
    }
    // The sender going back to `to` and sending the rest of the file.
    Bytes rest_from(uint32_t to) {
        wire::SenderStream again(h);
        again.go_back(to);
        for (uint32_t at = to; at < 20000; at += 4000)
            again.data(slice(data, at, std::min<uint32_t>(at + 4000, 20000))).crc();
        return again.fend().bytes;
    }
    size_t seen_ = 0;
};

TEST_F(RingTest, PassingItsMarkPausesTheSenderUntilItIsEmpty) {
    wire::SenderStream burst(h);
    for (size_t at = 0; at < 16000; at += 4000) burst.data(slice(data, at, at + 4000)).crc();
    ASSERT_EQ(burst.bytes.size(), 16040u);  // its last bytes are a b_crc
    burst_during_ack(burst.bytes);
    peer->when_sent(wire::b_xoff(h, 16040), slice(data, 16000, 16005));  // dropped while paused
    wire::SenderStream resumed(h, 16005);
    resumed.running_crc = wire::crc16(slice(data, 0, 16005));
    resumed.data(slice(data, 16005, 20000)).crc();
    peer->when_sent(wire::b_xon(h), resumed.bytes);
    peer->when_sent(wire::b_nak(h, 16000), rest_from(16000));

    EXPECT_EQ(receive(nullptr), 20);
    EXPECT_EQ(sent(), cat({wire::b_apto(kOld), wire::b_ack(kOld, 0), repeat(wire::b_xoff(h, 16040), 3 + 5),
                           wire::b_xon(h), wire::b_nak(h, 16000), wire::b_ack(h, 20000)}))
        << hex(sent());
    EXPECT_EQ(read_file("RING.TXT"), data);
    EXPECT_EQ(rx_paused, 0) << console();
}

TEST_F(RingTest, APacketCutByThePauseIsAskedForAgainAtOnce) {
    wire::SenderStream stream(h);
    for (size_t at = 0; at < 16000; at += 4000) stream.data(slice(data, at, at + 4000)).crc();
    Bytes burst(stream.bytes.begin(), stream.bytes.end() - 6);  // the last b_crc without its last six bytes
    burst_during_ack(burst);
    peer->when_sent(wire::b_xoff(h, 16034), Bytes(stream.bytes.end() - 6, stream.bytes.end()));
    peer->when_sent(wire::b_nak(h, 12000), rest_from(12000));

    EXPECT_EQ(receive(nullptr), 20);
    EXPECT_EQ(sent(), cat({wire::b_apto(kOld), wire::b_ack(kOld, 0), repeat(wire::b_xoff(h, 16034), 3 + 6),
                           wire::b_nak(h, 12000), wire::b_ack(h, 20000)}))
        << hex(sent());
    EXPECT_EQ(read_file("RING.TXT"), data);
    EXPECT_EQ(console().find("Time-out"), std::string::npos) << console();
}

TEST_F(RingTest, APauseOverTheEndOfTheFileDoesNotOutliveIt) {
    // The whole file fits in the ring: its b_fend is read while still paused.
    Bytes small = slice(data, 0, 16000);
    Bytes burst = blocks(h, small, 0, 4000);
    burst_during_ack(burst, 16000);
    EXPECT_EQ(receive(nullptr), 16);
    EXPECT_EQ(sent(),
              cat({wire::b_apto(kOld), wire::b_ack(kOld, 0), repeat(wire::b_xoff(h, 16046), 3), wire::b_ack(h, 16000)}))
        << hex(sent());
    EXPECT_EQ(read_file("RING.TXT"), small);

    // The next file of the batch comes in as usual.
    peer->clear_sent();
    Bytes next = wire::pattern(700, 30);
    script_file("NEXT.TXT", 0x5C, next, 0, 1000, 1000, h);
    EXPECT_EQ(receive(nullptr), 0);
    EXPECT_EQ(read_file("NEXT.TXT"), next);
}

TEST_F(StreamTest, CanInTheStreamEndsWithoutACanOfOurOwn) {
    Bytes data = wire::pattern(3000, 31, {0x5D});
    wire::SenderStream s(0x5D);
    s.data(slice(data, 0, 1000)).crc().data(slice(data, 1000, 1200)).raw(wire::can_abort(0x5D));
    peer->when_sent(wire::b_apto(kOld), wire::b_init(kOld, "CAN.TXT", 1, 0x5D, 3000));
    peer->when_sent(wire::b_ack(kOld, 0), s.bytes);
    EXPECT_EQ(receive(nullptr), -2);
    EXPECT_EQ(sent(), cat({wire::b_apto(kOld), wire::b_ack(kOld, 0)})) << hex(sent());
    EXPECT_NE(console().find("Ctrl-X abort\r\n** recovery possible **"), std::string::npos) << console();
    EXPECT_EQ(read_file("CAN.BAD"), slice(data, 0, 1000));
    EXPECT_NE(log_text().find("RX CAN.TXT BAD"), std::string::npos) << log_text();
}

TEST_F(StreamTest, ResendRequestsGiveUpAfterMaxNaksOrTooManyErrors) {
    struct Case {
        int16_t max_naks, max_errors;
        int naks;
        const char* message;
    } cases[] = {
        {3, 500, 3, "Naks without return"}, {50, 1, 2, "Too many errors"},  // the second b_nak makes error_count 2
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        TearDown();
        SetUp();
        settings.max_naks = c.max_naks;
        settings.max_errors = c.max_errors;
        Bytes data = wire::pattern(1000, 32, {0x5E});
        wire::SenderStream s(0x5E);
        s.data(data).raw(wire::b_crc(0x5E, 1000, uint16_t(wire::crc16(data) ^ 0x100)));
        peer->when_sent(wire::b_apto(kOld), wire::b_init(kOld, "NAK.TXT", 1, 0x5E, 1000));
        peer->when_sent(wire::b_ack(kOld, 0), s.bytes);
        EXPECT_EQ(receive(nullptr), -2);
        EXPECT_EQ(sent(), cat({wire::b_apto(kOld), wire::b_ack(kOld, 0), repeat(wire::b_nak(0x5E, 0), c.naks),
                               wire::can_abort(0x5E)}))
            << hex(sent());
        EXPECT_NE(console().find(c.message), std::string::npos) << console();
    }
}

TEST_F(StreamTest, ANewInitInTheStreamStartsTheAnswerAgain) {
    Bytes first = wire::pattern(3000, 33, {0x5F});
    Bytes second = wire::pattern(500, 34, {0x60});
    wire::SenderStream s(0x5F);
    s.data(slice(first, 0, 1000)).crc().raw(wire::b_init(0x5F, "B.TXT", 1, 0x60, 500));
    peer->when_sent(wire::b_apto(kOld), wire::b_init(kOld, "A.TXT", 1, 0x5F, 3000));
    peer->when_sent(wire::b_ack(kOld, 0), s.bytes);
    peer->when_sent(wire::b_ack(0x5F, 0), blocks(0x60, second));  // the new b_ack still bears A's header byte
    EXPECT_EQ(receive(nullptr), 0);
    EXPECT_EQ(sent(), cat({wire::b_apto(kOld), wire::b_ack(kOld, 0), wire::b_ack(0x5F, 0), wire::b_ack(0x60, 500)}))
        << hex(sent());
    EXPECT_EQ(read_file("B.TXT"), second);
    EXPECT_FALSE(exists("A.BAD"));
    EXPECT_FALSE(exists("A.TXT"));
}

// The sender starts the file over in the middle of the stream (the header
// byte stays 22, so its b_init reads as a packet there). It is the same file:
// the working file keeps what was checked, and the b_ack asks for the rest.
TEST_F(StreamTest, ARepeatedInitForTheSameFileKeepsTheWorkingFile) {
    Bytes data = wire::pattern(4000, 35, {kOld});
    plant_working_file("PART.TXT", slice(data, 0, 1500), 4000, 1000);
    Bytes init = wire::b_init(kOld, "PART.TXT", 1000, kOld, 4000);
    wire::SenderStream first(kOld, 1500);
    first.data(slice(data, 1500, 2500)).crc().data(slice(data, 2500, 2600)).raw(init);
    wire::SenderStream rest(kOld, 2500);
    rest.data(slice(data, 2500, 4000)).crc().fend();
    peer->when_sent(wire::b_apto(kOld), init);
    peer->when_sent(wire::b_ack(kOld, 1500), first.bytes);
    peer->when_sent(wire::b_ack(kOld, 2500), rest.bytes);
    EXPECT_EQ(receive(nullptr), 4);
    EXPECT_EQ(sent(),
              cat({wire::b_apto(kOld), wire::b_ack(kOld, 1500), wire::b_ack(kOld, 2500), wire::b_ack(kOld, 4000)}))
        << hex(sent());
    EXPECT_EQ(read_file("PART.TXT"), data);
}

// Two b_ack in a row lost on their way to the sender, whose file's header byte
// differs from the one in use: each repeated b_init is answered again before
// the receiver switches, so the two sides never end up under different ones.
TEST_F(StreamTest, EveryRepeatedInitBeforeTheFirstDataIsAnsweredAgain) {
    Bytes data = wire::pattern(1200, 38, {0x5B});
    Bytes init = wire::b_init(kOld, "TWICE.TXT", 1, 0x5B, 1200);
    peer->when_sent(wire::b_apto(kOld), init);
    peer->when_sent(wire::b_ack(kOld, 0), init, 30);  // lost
    peer->when_sent(wire::b_ack(kOld, 0), init, 30);  // lost again
    peer->when_sent(wire::b_ack(kOld, 0), blocks(0x5B, data));
    EXPECT_EQ(receive(nullptr), 1);
    EXPECT_EQ(sent(), cat({wire::b_apto(kOld), repeat(wire::b_ack(kOld, 0), 3), wire::b_ack(0x5B, 1200)}))
        << hex(sent());
    EXPECT_EQ(read_file("TWICE.TXT"), data);
}

// A damaged packet read while the receiver waits for its b_return (one bit
// error made a b_crc a b_nak) leaves the position it asks for as it was.
TEST_F(StreamTest, ADamagedNakFromTheLineDoesNotMoveTheResendPosition) {
    Bytes data = wire::pattern(2000, 36, {0x5D});
    wire::SenderStream s(0x5D);
    s.data(slice(data, 0, 1000)).crc().data(slice(data, 1000, 2000));
    s.raw(wire::b_crc(0x5D, 2000, uint16_t(s.running_crc ^ 0x100)));
    Bytes damaged = wire::b_nak(0x5D, 5000);
    damaged.back() ^= 0x01;
    wire::SenderStream again(0x5D);
    again.go_back(1000).data(slice(data, 1000, 2000)).crc().fend();
    peer->when_sent(wire::b_apto(kOld), wire::b_init(kOld, "HOLE.TXT", 1, 0x5D, 2000));
    peer->when_sent(wire::b_ack(kOld, 0), s.bytes);
    peer->when_sent(wire::b_nak(0x5D, 1000), damaged);
    peer->when_sent(wire::b_nak(0x5D, 1000), again.bytes);
    EXPECT_EQ(receive(nullptr), 2);
    EXPECT_EQ(sent(), cat({wire::b_apto(kOld), wire::b_ack(kOld, 0), repeat(wire::b_nak(0x5D, 1000), 2),
                           wire::b_ack(0x5D, 2000)}))
        << hex(sent());
    EXPECT_EQ(read_file("HOLE.TXT"), data);
}

// Our b_ack to the b_fend was lost: the sender repeats its b_fend while this
// receiver already asks for the next file. It confirms the file once more.
TEST_F(StreamTest, ARepeatedFendOfTheFileJustReceivedIsConfirmedAgain) {
    Bytes data = wire::pattern(1500, 37, {0x5C});
    script_file("LAST.TXT", 0x5C, data);
    EXPECT_EQ(receive(nullptr), 1);
    peer->clear_sent();
    peer->when_sent(wire::b_apto(0x5C), wire::b_fend(0x5C, wire::crc16(data)));
    peer->when_sent(wire::b_ack(0x5C, 1500), wire::b_end(0x5C));
    EXPECT_EQ(receive(nullptr), -3);
    EXPECT_EQ(sent(), cat({wire::b_apto(0x5C), wire::b_ack(0x5C, 1500), repeat(wire::b_ack(0x5C, 1500), 4)}))
        << hex(sent());
    // A b_fend of another file is not taken for it.
    peer->clear_sent();
    peer->when_sent(wire::b_apto(0x5C), wire::b_fend(0x5C, uint16_t(wire::crc16(data) ^ 1)));
    peer->when_sent(wire::b_apto(0x5C), wire::b_end(0x5C));
    EXPECT_EQ(receive(nullptr), -3);
    EXPECT_EQ(sent(), cat({wire::b_apto(0x5C), wire::b_apto(0x5C), repeat(wire::b_ack(0x5C, 1500), 4)})) << hex(sent());
}

}  // namespace
}  // namespace mvtest
