// Failures after the start: the announcement, the stream, the ending, and the
// file itself changing or being too large to announce.
#include <fcntl.h>
#include <unistd.h>

#include <functional>

#include "platform/pc.h"
#include "protocol/transfer.h"
#include "protocol/transfer_state.h"
#include "sender_fixture.h"
#include "settings/settings.h"

namespace mvtest {
namespace {

constexpr size_t kInitLength = 28;

class Failure : public SenderTest {
  public:
    void SetUp() override {
        SenderTest::SetUp();
        data = file_data(300, kOld);
        write_file("DATA.BIN", data);
        init = init_for("DATA.BIN", kOld, 300);
        first = blocks(kOld, data, 0, {128});
        whole = blocks(kOld, data, 0, {128, 140, 32});
        apto_at_start();
    }
    Bytes stream_after(size_t from) const { return wire::stream(kOld, slice(data, from, data.size())); }
    Bytes first_crc() const { return wire::b_crc(kOld, 128, first.running_crc); }
    Bytes data, init;
    wire::SenderStream first{kOld}, whole{kOld};
};

// Failures while b_init is being answered, with what goes on the line.
struct AnnounceCase {
    const char* what;
    std::function<void(Failure&)> receiver;
    int16_t result;
    const char* message;
    int inits;       // b_init packets sent
    int can_aborts;  // CAN aborts after them
};

class AnnounceFails : public Failure, public ::testing::WithParamInterface<AnnounceCase> {};

TEST_P(AnnounceFails, EndsWithItsMessage) {
    const AnnounceCase& c = GetParam();
    c.receiver(*this);
    EXPECT_EQ(send("DATA.BIN"), c.result);
    Bytes expected;
    for (int i = 0; i < c.inits; ++i) append(expected, init);
    for (int i = 0; i < c.can_aborts; ++i) append(expected, wire::can_abort(kOld));
    EXPECT_EQ(hex(sent()), hex(expected));
    EXPECT_TRUE(console().ends_with(std::string(c.message) + "\r\n")) << console();
    EXPECT_EQ(log_text(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AnnounceFails,
    ::testing::Values(AnnounceCase{"CAN: the receiver has the file",
                                   [](Failure& t) { t.peer->when_sent(t.init, wire::can_abort(kOld)); }, -1,
                                   "File exists", 1, 0},
                      AnnounceCase{"no b_ack", [](Failure&) {}, -2, "No ACK after bloco_init", 10, 0},
                      AnnounceCase{"ESC", [](Failure& t) { t.after_bytes(kInitLength, [&t] { t.press_esc(); }); }, -2,
                                   "User abort", 1, 2},
                      AnnounceCase{"carrier lost",
                                   [](Failure& t) {
                                       carrier_check = 1;
                                       t.after_bytes(kInitLength, [&t] { t.peer->set_dcd(false); });
                                   },
                                   -2, "Carrier?", 1, 0}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(Failure, EveryFailedInitCountsAnError) {
    EXPECT_EQ(send("DATA.BIN"), -2);
    EXPECT_EQ(transfer.error_count, 10);
}

// Failures in the stream: the bytes sent before it, then what the sender adds.
struct StreamCase {
    const char* what;
    std::function<void(Failure&)> receiver;
    const char* message;
    bool can_abort;  // the sender's own CAN abort ends the wire
    bool in_second;  // it happens in the second block
};

class StreamFails : public Failure, public ::testing::WithParamInterface<StreamCase> {};

TEST_P(StreamFails, StopsTheStream) {
    const StreamCase& c = GetParam();
    ack_init(init);
    c.receiver(*this);
    EXPECT_EQ(send("DATA.BIN"), -2);
    Bytes before = c.in_second ? cat({init, first.bytes}) : init;
    expect_cut(sent(), before, stream_after(c.in_second ? 128 : 0), c.can_abort ? wire::can_abort(kOld) : Bytes{});
    EXPECT_TRUE(console().ends_with(std::string(c.message) + "\r\n")) << console();
    EXPECT_EQ(log_text(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StreamFails,
    ::testing::Values(StreamCase{"ESC", [](Failure& t) { t.after_bytes(kInitLength + 10, [&t] { t.press_esc(); }); },
                                 "User abort", true, false},
                      StreamCase{"carrier lost",
                                 [](Failure& t) {
                                     carrier_check = 1;
                                     t.after_bytes(kInitLength + 10, [&t] { t.peer->set_dcd(false); });
                                 },
                                 "Carrier?", false, false},
                      StreamCase{"CAN from the receiver",
                                 [](Failure& t) { t.peer->when_sent(t.first_crc(), wire::can_abort(kOld)); },
                                 "Ctrl-X abort", false, true},
                      // MOLHALT on the receiver's port: the receiver has not seen its CAN.
                      StreamCase{"CAN written into the receiver's line",
                                 [](Failure& t) { t.peer->when_sent(t.first_crc(), Bytes(10, 0x18)); }, "Ctrl-X abort",
                                 true, true},
                      StreamCase{"b_fend from the receiver",
                                 [](Failure& t) { t.peer->when_sent(t.first_crc(), wire::b_fend(kOld, 0)); },
                                 "Ctrl-X abort", false, true}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(Failure, CanAfterFendAborts) {
    ack_init(init);
    whole.fend();
    peer->when_sent(wire::b_fend(kOld, whole.running_crc), wire::can_abort(kOld));
    EXPECT_EQ(send("DATA.BIN"), -2);
    EXPECT_EQ(hex(sent()), hex(cat({init, whole.bytes})));
    EXPECT_TRUE(console().ends_with("Ctrl-X abort\r\n")) << console();
    EXPECT_EQ(log_text(), "");
}

TEST_F(Failure, CanWrittenIntoTheReceiversLineAfterFendAbortsBothSides) {
    ack_init(init);
    whole.fend();
    peer->when_sent(wire::b_fend(kOld, whole.running_crc), Bytes(10, 0x18));
    EXPECT_EQ(send("DATA.BIN"), -2);
    pc::advance_ticks(2);  // the abort's last bytes on the line
    EXPECT_EQ(hex(sent()), hex(cat({init, whole.bytes, wire::can_abort(kOld)})));
    EXPECT_TRUE(console().ends_with("Ctrl-X abort\r\n")) << console();
}

TEST_F(Failure, MissingFileSendsNothing) {
    EXPECT_EQ(send("NONE.BIN"), -1);
    EXPECT_TRUE(sent().empty());
    EXPECT_TRUE(console().ends_with("File not found\r\n")) << console();
}

// A receiver that claims more of the file than there is gets no "complete"
// end: the abort, under the file's header byte, instead of b_fend.
TEST_F(Failure, AckBeyondTheSizeIsRefused) {
    ack_init(init, 301);
    ack_fend(kOld, 0, 301);
    EXPECT_EQ(send("DATA.BIN"), -2);
    EXPECT_EQ(hex(sent()), hex(cat({init, wire::can_abort(kOld)})));
    EXPECT_TRUE(console().ends_with("Resume offset beyond end of file\r\n")) << console();
    EXPECT_EQ(log_text(), "");
}

// A file that shrinks after it was announced: what is no longer there is never
// sent as data; the block that would need it is not begun.
struct ShrinkCase {
    const char* what;
    size_t size;
    size_t shrink_to;
    size_t shrink_after;  // bytes on the wire when it happens
};

class Shrinking : public SenderTest, public ::testing::WithParamInterface<ShrinkCase> {};

TEST_P(Shrinking, AbortsBeforeTheMissingData) {
    const ShrinkCase& c = GetParam();
    Bytes content = file_data(c.size, kOld);
    write_file("BIG.BIN", content);
    Bytes big_init = init_for("BIG.BIN", kOld, uint32_t(c.size));
    apto_at_start();
    ack_init(big_init);
    after_bytes(c.shrink_after, [&] { ASSERT_EQ(truncate(path("BIG.BIN").c_str(), off_t(c.shrink_to)), 0); });

    EXPECT_EQ(send("BIG.BIN"), -2);
    // Whole blocks of real data (quick mode: 128, 140, 152, ...), then the abort.
    Bytes s = sent();
    wire::SenderStream good(kOld);
    size_t at = 0, block = 128;
    while (cat({big_init, good.bytes, wire::can_abort(kOld)}).size() < s.size() && at + block <= c.size) {
        good.data(slice(content, at, at + block)).crc();
        at += block;
        block += 12;
    }
    // The first block that needs bytes past the new end is the one not sent.
    EXPECT_LE(at, c.shrink_to);
    EXPECT_GT(at + block, c.shrink_to);
    EXPECT_EQ(hex(s), hex(cat({big_init, good.bytes, wire::can_abort(kOld)})));
    EXPECT_TRUE(console().ends_with("File read error\r\n")) << console();
    EXPECT_EQ(log_text(), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, Shrinking,
                         ::testing::Values(ShrinkCase{"before the stream", 20000, 100, kInitLength},
                                           ShrinkCase{"in the stream", 20000, 9000, kInitLength + 200}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// b_init carries a 32-bit size: a file of 4 GiB or more is refused before anything is sent.
TEST_F(SenderTest, FileOf4GiBIsRefused) {
    int fd = open(path("HUGE.BIN").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    bool sparse = ftruncate(fd, off_t(1) << 32) == 0;
    close(fd);
    if (!sparse) GTEST_SKIP() << "no sparse 4 GiB file here";
    apto_at_start();
    EXPECT_EQ(send("HUGE.BIN"), -1);
    EXPECT_TRUE(sent().empty()) << hex(sent());
    EXPECT_TRUE(console().ends_with("File too large (4 GB or more)\r\n")) << console();
}

}  // namespace
}  // namespace mvtest
