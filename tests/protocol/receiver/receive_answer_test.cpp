// Answering b_init: target and working file, resumption, refusals, free space.
#include <algorithm>
#include <cstring>
#include <filesystem>

#include "control/batch.h"
#include "platform/dos/dos.h"
#include "platform/pc.h"
#include "protocol/transfer.h"
#include "protocol/transfer_state.h"
#include "receiver_fixture.h"
#include "screen/status_screen.h"
#include "settings/settings.h"

namespace mvtest {
namespace {

using AnswerTest = ReceiverTest;

Bytes head(const Bytes& data, size_t n) { return Bytes(data.begin(), data.begin() + long(n)); }

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST_F(AnswerTest, NewFileStartsAtZeroAndIsRenamedAndLoggedWhenComplete) {
    Bytes data = wire::pattern(3000, 1);  // holds bytes equal to the header byte: they come as b_header
    ASSERT_NE(std::count(data.begin(), data.end(), 0x30), 0);
    script_file("NEW.TXT", 0x30, data);
    EXPECT_EQ(receive(nullptr), 3);
    EXPECT_EQ(sent(), cat({wire::b_apto(kOld), wire::b_ack(kOld, 0), wire::b_ack(0x30, 3000)})) << hex(sent());
    EXPECT_EQ(read_file("NEW.TXT"), data);
    EXPECT_FALSE(exists("NEW.BAD"));
    EXPECT_FALSE(exists("NEW.BAI"));
    EXPECT_EQ(transfer.start_offset, 0u);
    EXPECT_NE(log_text().find("RX NEW.TXT GOOD"), std::string::npos) << log_text();
    EXPECT_NE(console().find("Normal end"), std::string::npos);
}

TEST_F(AnswerTest, WorkingFileIsResumedAtItsLengthWithRecoveryOn) {
    Bytes data = wire::pattern(4000, 2);
    plant_working_file("PART.TXT", head(data, 1500), 4000, 1000);  // left by an earlier attempt
    script_file("PART.TXT", 0x41, data, 1500);
    EXPECT_EQ(receive(nullptr), 4);
    EXPECT_EQ(sent(), cat({wire::b_apto(kOld), wire::b_ack(kOld, 1500), wire::b_ack(0x41, 4000)})) << hex(sent());
    EXPECT_EQ(transfer.start_offset, 1500u);
    EXPECT_EQ(read_file("PART.TXT"), data);
}

TEST_F(AnswerTest, WorkingFileIsEmptiedWithRecoveryOff) {
    settings.recovery = 0;
    Bytes data = wire::pattern(2500, 3);
    write_file("PART.BAD", Bytes(1500, 0xEE));
    script_file("PART.TXT", 0x41, data, 0);
    EXPECT_EQ(receive(nullptr), 2);
    EXPECT_EQ(sent(), cat({wire::b_apto(kOld), wire::b_ack(kOld, 0), wire::b_ack(0x41, 2500)})) << hex(sent());
    EXPECT_EQ(read_file("PART.TXT"), data);
}

TEST_F(AnswerTest, ResumeShowsTheBytesLeftAndABrokenReceiveKeepsTheWorkingFile) {
    console_mode = 0;
    plant_working_file("PART.TXT", Bytes(1500, 0x11), 4000, 7);
    peer->when_sent(wire::b_apto(kOld), wire::b_init(kOld, "PART.TXT", 7, 0x41, 4000));
    EXPECT_EQ(receive(nullptr), -2);  // the sender falls silent after the b_ack
    // Seven b_ack: the answer and one after each of the six silent waits.
    EXPECT_EQ(sent(), cat({wire::b_apto(kOld), repeat(wire::b_ack(kOld, 1500), 7), wire::can_abort(kOld)}))
        << hex(sent());
    EXPECT_EQ(field_text(field_left), "2500");
    EXPECT_EQ(field_text(field_total), "4000");
    EXPECT_EQ(field_text(field_message).substr(0, 17), "No data after ack");
    EXPECT_EQ(screen_text(13, 40, 26), "** recovery is possible **");
    EXPECT_EQ(read_file("PART.BAD"), Bytes(1500, 0x11));
    EXPECT_NE(log_text().find("RX PART.TXT BAD"), std::string::npos) << log_text();
}

TEST_F(AnswerTest, TargetPresentWithRecoveryOnIsRefusedWithTheCanAbort) {
    write_file("HAVE.TXT", Bytes(10, 0x55));
    peer->when_sent(wire::b_apto(kOld), wire::b_init(kOld, "HAVE.TXT", 7, 0x41, 4000));
    EXPECT_EQ(receive(nullptr), -1);
    EXPECT_EQ(sent(), cat({wire::b_apto(kOld), wire::can_abort(kOld)})) << hex(sent());
    EXPECT_NE(console().find("File exists"), std::string::npos);
    EXPECT_EQ(read_file("HAVE.TXT"), Bytes(10, 0x55));
    EXPECT_FALSE(exists("HAVE.BAD"));
}

TEST_F(AnswerTest, TargetPresentWithRecoveryOffIsReplacedOnlyByACompleteFile) {
    settings.recovery = 0;
    write_file("HAVE.TXT", Bytes(10, 0x55));
    peer->when_sent(wire::b_apto(kOld), wire::b_init(kOld, "HAVE.TXT", 7, 0x41, 4000));
    EXPECT_EQ(receive(nullptr), -2);  // silent after the b_ack: the old copy is all there is
    EXPECT_EQ(read_file("HAVE.TXT"), Bytes(10, 0x55));
    EXPECT_TRUE(exists("HAVE.BAD"));
    EXPECT_EQ(read_file("HAVE.BAD").size(), 0u);

    peer->clear_sent();
    new_run();
    Bytes data = wire::pattern(4000, 5);
    script_file("HAVE.TXT", 0x41, data, 0, 1000, 7);
    EXPECT_EQ(receive(nullptr), 4);
    EXPECT_EQ(read_file("HAVE.TXT"), data);
    EXPECT_FALSE(exists("HAVE.BAD"));
}

TEST_F(AnswerTest, AFileOfExactlyTheFreeSpaceFitsAndOneByteMoreDoesNot) {
    // The folder the file goes into is measured where DOS can (7303h), the
    // drive otherwise (36h).
    for (bool by_folder : {true, false}) {
        SCOPED_TRACE(by_folder ? "7303h" : "36h");
        TearDown();
        SetUp();
        if (!by_folder) pc::dos::set_function(0x73, nullptr);
        set_free_bytes(5120);
        Bytes data = wire::pattern(5120, 6);
        script_file("FIT.TXT", 0x42, data);
        EXPECT_EQ(receive(nullptr), 5);
        EXPECT_EQ(read_file("FIT.TXT"), data);
        if (by_folder)
            EXPECT_EQ(last_free_space_folder(), ".");  // a bare name: the current folder
        else
            EXPECT_EQ(last_free_space_drive(), 0);  // no drive in the path: the current one

        peer->clear_sent();
        new_run();
        std::filesystem::create_directory(path("IN"));
        std::strcpy(settings.rx_dir, "D:IN");
        peer->when_sent(wire::b_apto(kOld), wire::b_init(kOld, "BIG.TXT", 7, 0x42, 5121));
        EXPECT_EQ(receive(nullptr), -1);
        EXPECT_EQ(sent(), wire::b_apto(kOld)) << hex(sent());  // nothing answers it
        EXPECT_NE(console().find("Disk FULL!"), std::string::npos);
        if (by_folder)
            EXPECT_EQ(last_free_space_folder(), "D:IN\\");  // the receive folder itself
        else
            EXPECT_EQ(last_free_space_drive(), 4);  // D:
    }
}

// The real DOS call, not the test's: a receive folder on a file system with no
// room (here /proc) refuses the file although the current folder has room.
TEST_F(AnswerTest, FreeSpaceIsMeasuredInTheReceiveFolderItself) {
    pc::dos::set_function(0x36, nullptr);
    pc::dos::init(pc::MachineConfig{});
    std::strcpy(settings.rx_dir, "\\proc");
    peer->when_sent(wire::b_apto(kOld), wire::b_init(kOld, "BIG.TXT", 7, 0x42, 2'000'000));
    EXPECT_EQ(receive(nullptr), -1);
    EXPECT_EQ(sent(), wire::b_apto(kOld)) << hex(sent());
    EXPECT_NE(console().find("Disk FULL!"), std::string::npos) << console();
}

TEST_F(AnswerTest, AnAnnouncedHeaderByteThatCannotOpenPacketsIsRefused) {
    for (uint8_t bad : {uint8_t(0), uint8_t(24), uint8_t(255)}) {
        SCOPED_TRACE(int(bad));
        TearDown();
        SetUp();
        peer->when_sent(wire::b_apto(kOld), wire::b_init(kOld, "HEAD.TXT", 1, bad, 100));
        EXPECT_EQ(receive(nullptr), -1);
        EXPECT_EQ(sent(), cat({wire::b_apto(kOld), wire::can_abort(kOld)})) << hex(sent());
        EXPECT_NE(console().find("Bad header byte"), std::string::npos) << console();
        EXPECT_EQ(header_byte, kOld);
        EXPECT_FALSE(exists("HEAD.BAD"));
    }
}

// The sender repeats a b_init that got no b_ack; each repeat is refused
// again, but it is one file that failed.
TEST_F(AnswerTest, ARefusedFileCountsOnceHoweverOftenItIsAnnounced) {
    set_free_bytes(1000);
    Bytes big = wire::b_init(kOld, "BIG.TXT", 7, 0x42, 5000);
    for (int i = 0; i < 4; ++i) peer->when_sent(wire::b_apto(kOld), big);
    peer->when_sent(wire::b_apto(kOld), wire::b_init(kOld, "HUGE.TXT", 7, 0x42, 9000));  // another file
    peer->when_sent(wire::b_apto(kOld), wire::b_end(kOld));
    run_failures = 0;
    run_receive_batch(nullptr);
    EXPECT_EQ(run_failures, 2);
    EXPECT_EQ(count_of(console(), "Disk FULL!"), 5u) << console();
}

// The working file belongs to one target, size and time stamp.
class WorkingFileOwnerTest : public ReceiverTest {
  protected:
    // A receive of `name` that breaks off after its first 1000-byte block.
    void break_off(const std::string& name, const Bytes& data, uint32_t stamp = 1000) {
        peer->when_sent(wire::b_apto(kOld), wire::b_init(kOld, name, stamp, 0x43, uint32_t(data.size())));
        wire::SenderStream s(0x43);
        s.data(head(data, 1000)).crc();
        peer->when_sent(wire::b_ack(kOld, 0), s.bytes);
        EXPECT_EQ(receive(nullptr), -2);
        peer->clear_sent();
        new_run();
    }
    // The offset the next receive of `name` is answered with.
    uint32_t answer_for(const std::string& name, uint32_t size, uint32_t stamp = 1000) {
        peer->when_sent(wire::b_apto(kOld), wire::b_init(kOld, name, stamp, 0x43, size));
        receive(nullptr);
        Bytes s = sent();
        peer->clear_sent();
        new_run();
        Bytes apto = wire::b_apto(kOld);
        if (s.size() < apto.size() + 8 || s[apto.size() + 1] != 6) return 0xFFFFFFFF;
        return uint32_t(s[19]) | uint32_t(s[20]) << 8 | uint32_t(s[21]) << 16 | uint32_t(s[22]) << 24;
    }
};

TEST_F(WorkingFileOwnerTest, AnotherFileSharingTheWorkingNameStartsOver) {
    Bytes doc = wire::pattern(3000, 7);
    break_off("REPORT.DOC", doc);
    ASSERT_EQ(read_file("REPORT.BAD"), head(doc, 1000));
    EXPECT_EQ(answer_for("REPORT.TXT", 3000), 0u);  // REPORT.TXT shares REPORT.BAD
    EXPECT_EQ(read_file("REPORT.BAD").size(), 0u);
}

TEST_F(WorkingFileOwnerTest, TheSameFileResumesAndAChangedOneStartsOver) {
    Bytes doc = wire::pattern(3000, 8);
    break_off("REPORT.DOC", doc);
    EXPECT_EQ(answer_for("report.doc", 3000), 1000u);  // DOS names: case does not matter
    EXPECT_EQ(answer_for("REPORT.DOC", 3001), 0u);     // another size
    break_off("REPORT.DOC", doc);
    EXPECT_EQ(answer_for("REPORT.DOC", 3000, 2000), 0u);  // another time stamp
}

TEST_F(WorkingFileOwnerTest, OnlyAWorkingFileItsRecordVouchesForIsResumedAndNoLongerThanTheFile) {
    plant_working_file("LONG.TXT", Bytes(3001, 0x22), 3000, 1000);
    EXPECT_EQ(answer_for("LONG.TXT", 3000), 0u);
    plant_working_file("EXACT.TXT", Bytes(3000, 0x22), 3000, 1000);
    EXPECT_EQ(answer_for("EXACT.TXT", 3000), 3000u);

    // Without a record, or with the empty one a full disk leaves, the data
    // could be anything: it starts over, and a record is written for it.
    write_file("OLD.BAD", Bytes(700, 0x22));
    EXPECT_EQ(answer_for("OLD.TXT", 3000), 0u);
    EXPECT_EQ(read_file("OLD.BAD").size(), 0u);
    EXPECT_TRUE(exists("OLD.BAI"));
    write_file("EMPTY.BAD", Bytes(700, 0x22));
    write_file("EMPTY.BAI", {});
    EXPECT_EQ(answer_for("EMPTY.TXT", 3000), 0u);
    EXPECT_NE(read_file("EMPTY.BAI").size(), 0u);
}

TEST_F(WorkingFileOwnerTest, APlantedWorkingFileIsNotTheStartOfAGoodFile) {
    write_file("PLANT.BAD", Bytes(1000, 'X'));
    Bytes data = wire::pattern(3000, 9);
    script_file("PLANT.TXT", 0x43, data, 0);
    EXPECT_EQ(receive(nullptr), 3);
    EXPECT_EQ(read_file("PLANT.TXT"), data);
}

TEST_F(WorkingFileOwnerTest, ARecordFileWeDidNotWriteIsLeftAlone) {
    write_file("MINE.BAI", Bytes{'n', 'o', 't', 'e', 's'});
    write_file("MINE.BAD", Bytes(700, 0x22));
    EXPECT_EQ(answer_for("MINE.TXT", 3000), 0u);
    EXPECT_EQ(read_file("MINE.BAI"), (Bytes{'n', 'o', 't', 'e', 's'}));
}

// A record that cannot be written leaves no working file to resume from.
TEST_F(WorkingFileOwnerTest, ARecordThatCannotBeWrittenRefusesTheFile) {
    std::filesystem::create_directory(path("FULL.BAI"));  // where the record would go
    peer->when_sent(wire::b_apto(kOld), wire::b_init(kOld, "FULL.TXT", 1, 0x43, 3000));
    EXPECT_EQ(receive(nullptr), -1);
    EXPECT_EQ(sent(), wire::b_apto(kOld)) << hex(sent());
    EXPECT_NE(console().find("Can't open file"), std::string::npos) << console();
}

}  // namespace
}  // namespace mvtest
