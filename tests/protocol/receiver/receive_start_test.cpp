// Asking the sender to start: b_apto (or 'S'), the answers to it, giving up.
#include <algorithm>
#include <filesystem>

#include "protocol/transfer.h"
#include "receiver_fixture.h"
#include "settings/settings.h"

namespace mvtest {
namespace {

using StartTest = ReceiverTest;

TEST_F(StartTest, SenderEndingTheBatchGetsFourAcksAndEndsTheRun) {
    peer->when_sent(wire::b_apto(kOld), wire::b_end(kOld));
    EXPECT_EQ(receive(nullptr), -3);
    EXPECT_EQ(sent(), cat({wire::b_apto(kOld), repeat(wire::b_ack(kOld, 0), 4)})) << hex(sent());
    EXPECT_NE(console().find("End session"), std::string::npos);
}

TEST_F(StartTest, DamagedInitIsAnsweredWithNakAndAwaitedAgainWithoutAnotherApto) {
    Bytes data = wire::pattern(1200, 3);
    Bytes damaged = wire::b_init(kOld, "F.TXT", 1000, 0x30, 1200);
    damaged.back() ^= 0x01;
    peer->when_sent(wire::b_apto(kOld), damaged);
    peer->when_sent(wire::b_nak(kOld, 0), wire::b_init(kOld, "F.TXT", 1000, 0x30, 1200));
    peer->when_sent(wire::b_ack(kOld, 0), blocks(0x30, data));
    EXPECT_EQ(receive(nullptr), 1);
    EXPECT_EQ(sent(), cat({wire::b_apto(kOld), wire::b_nak(kOld, 0), wire::b_ack(kOld, 0), wire::b_ack(0x30, 1200)}))
        << hex(sent());
    EXPECT_EQ(read_file("F.TXT"), data);
    EXPECT_EQ(console().find('?'), std::string::npos);
}

TEST_F(StartTest, TwentySilentWaitsEndInNoStartBlockAndTheCanAbort) {
    EXPECT_EQ(receive(nullptr), -2);
    EXPECT_EQ(sent(), cat({repeat(wire::b_apto(kOld), 20), wire::can_abort(kOld)})) << hex(sent());
    std::string text = console();
    EXPECT_EQ(std::count(text.begin(), text.end(), '?'), 20);
    EXPECT_NE(text.find("No start block"), std::string::npos);
    // One b_apto per wait of 54 ticks.
    const auto& log = peer->sent_log();
    uint32_t first = log.front().tick, last_apto = log[19 * 17].tick;
    EXPECT_GE(last_apto - first, 19u * 54);
    EXPECT_LE(last_apto - first, 19u * 56);
}

TEST_F(StartTest, OldModeAsksWithTheSingleByteS) {
    old_mode = 1;
    Bytes data = wire::pattern(10, 4);
    peer->when_sent({'S'}, wire::b_init(kOld, "OLD.TXT", 1, 0x31, 10));
    peer->when_sent(wire::b_ack(kOld, 0), blocks(0x31, data));
    EXPECT_EQ(receive(nullptr), 0);
    EXPECT_EQ(sent(), cat({{'S'}, wire::b_ack(kOld, 0), wire::b_ack(0x31, 10)})) << hex(sent());
    EXPECT_EQ(read_file("OLD.TXT"), data);
}

TEST_F(StartTest, CanFromTheSenderEndsWithCtrlXEnd) {
    peer->when_sent(wire::b_apto(kOld), wire::can_abort(kOld));
    EXPECT_EQ(receive(nullptr), -2);
    EXPECT_EQ(sent(), wire::b_apto(kOld));
    EXPECT_NE(console().find("Ctrl-X end"), std::string::npos);
}

TEST_F(StartTest, EscAfterAFailedWaitIsUserAbort) {
    press_esc_at(40);
    EXPECT_EQ(receive(nullptr), -2);
    EXPECT_EQ(sent(), cat({wire::b_apto(kOld), wire::can_abort(kOld)})) << hex(sent());
    EXPECT_NE(console().find("User abort"), std::string::npos);
}

TEST_F(StartTest, CarrierLostWhileAskingLeavesThroughTheCommonAbortWithoutALogLine) {
    peer->set_dcd(false);
    EXPECT_EQ(receive(nullptr), -2);
    EXPECT_EQ(sent(), cat({wire::b_apto(kOld), wire::can_abort(kOld)})) << hex(sent());
    EXPECT_NE(console().find("Time-out or carrier\r\n** recovery possible **\r\n"), std::string::npos);
    EXPECT_FALSE(exists("tavlin.log"));
}

TEST_F(StartTest, APathAsksForItsFileNameAndStoresThere) {
    std::filesystem::create_directory(path("IN"));
    Bytes data = wire::pattern(500, 5);
    peer->when_sent(wire::b_apto(kOld, "WANTED.TXT"), wire::b_init(kOld, "OTHER.TXT", 1, 0x32, 500));
    peer->when_sent(wire::b_ack(kOld, 0), blocks(0x32, data));
    EXPECT_EQ(receive("IN\\WANTED.TXT"), 0);
    EXPECT_EQ(sent(), cat({wire::b_apto(kOld, "WANTED.TXT"), wire::b_ack(kOld, 0), wire::b_ack(0x32, 500)}))
        << hex(sent());
    EXPECT_EQ(read_file("IN/WANTED.TXT"), data);
    EXPECT_FALSE(exists("OTHER.TXT"));
}

TEST_F(StartTest, PathsThatDoNotFitAreRefusedBeforeAnythingIsSent) {
    std::string long_dir(130, 'D');
    const std::string paths[] = {
        "IN\\LONGERNAME.TXT",           // 15 characters: no room in the name field of b_apto
        long_dir + "\\F.TXT",           // longer than any DOS path
        std::string(122, 'D') + "\\F",  // fits, but its working file F.BAD would not
    };
    for (const std::string& p : paths) {
        peer->clear_sent();
        EXPECT_EQ(receive(p.c_str()), -2) << p;
        EXPECT_TRUE(sent().empty()) << p;
    }
    EXPECT_NE(console().find("Path too long"), std::string::npos);
}

}  // namespace
}  // namespace mvtest
