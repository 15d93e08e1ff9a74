// What reaches the disk: names from the line, failed writes, a failed rename.
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "platform/dos/dos.h"
#include "protocol/transfer.h"
#include "receiver_fixture.h"
#include "settings/settings.h"

namespace mvtest {
namespace {

using DiskTest = ReceiverTest;

TEST_F(DiskTest, AnAnnouncedNameCannotLeaveTheReceiveDirectory) {
    std::filesystem::create_directory(path("IN"));
    std::strcpy(settings.rx_dir, "IN");
    Bytes data = wire::pattern(100, 23);
    script_file("..\\EVIL.TXT", 0x60, data);
    EXPECT_EQ(receive(nullptr), 0);
    EXPECT_EQ(read_file("IN/EVIL.TXT"), data);
    EXPECT_FALSE(exists("EVIL.TXT"));
    EXPECT_FALSE(exists("IN/..BAD"));
}

TEST_F(DiskTest, AnAnnouncedNameThatIsNothingIsRefused) {
    for (const char* name : {"..", "C:\\", "\x01\x02"}) {
        peer->clear_sent();
        peer->when_sent(wire::b_apto(kOld), wire::b_init(kOld, name, 1, 0x60, 100));
        EXPECT_EQ(receive(nullptr), -1) << name;
        EXPECT_EQ(sent(), wire::b_apto(kOld)) << name << ": " << hex(sent());
    }
    EXPECT_NE(console().find("Can't open file"), std::string::npos);
    EXPECT_FALSE(exists(".BAD"));
}

TEST_F(DiskTest, AWorkingFileInADirectoryWithADotStaysInThatDirectory) {
    std::filesystem::create_directory(path("V1.0"));
    std::strcpy(settings.rx_dir, "V1.0");
    peer->when_sent(wire::b_apto(kOld), wire::b_init(kOld, "F.TXT", 1, 0x60, 100));
    EXPECT_EQ(receive(nullptr), -2);  // the sender falls silent after the b_ack
    EXPECT_TRUE(exists("V1.0/F.BAD"));
    EXPECT_FALSE(exists("V1.BAD"));
}

TEST_F(DiskTest, NamesOfTheWorkingFileAndItsRecordCanBeReceivedThemselves) {
    for (const char* name : {"NOTE.BAI", "NOTE.BAD"}) {
        SCOPED_TRACE(name);
        peer->clear_sent();
        new_run();
        Bytes data = wire::pattern(1200, 27);
        script_file(name, 0x63, data);
        EXPECT_EQ(receive(nullptr), 1);
        EXPECT_EQ(read_file(name), data);
        std::filesystem::remove(path(name));
        EXPECT_FALSE(exists("NOTE.BAD"));
        EXPECT_FALSE(exists("NOTE.BAI"));
    }
}

// Every write of data fails: a file-size limit below the first block. The
// limit's signal (SIGXFSZ) would kill the process; the write must fail instead.
class FullDiskTest : public ReceiverTest {
  protected:
    void SetUp() override {
        ReceiverTest::SetUp();
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved_), 0);
        struct rlimit small = saved_;
        small.rlim_cur = 600;  // room for the record and log lines, not for a block
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    }
    void TearDown() override {
        setrlimit(RLIMIT_FSIZE, &saved_);
        ReceiverTest::TearDown();
    }
    struct rlimit saved_ {};
};

TEST_F(FullDiskTest, AFailedWriteIsNeitherAcknowledgedNorRenamed) {
    Bytes data = wire::pattern(2000, 24);
    script_file("FULL.TXT", 0x61, data);
    EXPECT_EQ(receive(nullptr), -2);
    // The b_fend is answered with the CAN abort, not with a b_ack.
    EXPECT_EQ(sent(), cat({wire::b_apto(kOld), wire::b_ack(kOld, 0), wire::can_abort(0x61)})) << hex(sent());
    EXPECT_FALSE(exists("FULL.TXT"));
    EXPECT_NE(console().find("Disk write error"), std::string::npos);
    EXPECT_NE(log_text().find("RX FULL.TXT BAD"), std::string::npos) << log_text();
    EXPECT_EQ(log_text().find("GOOD"), std::string::npos) << log_text();
}

TEST_F(FullDiskTest, AFailedWriteInTheMiddleEndsTheReceive) {
    Bytes data = wire::pattern(15000, 25);  // the whole stream stays below the pause mark of the ring
    script_file("FULL.TXT", 0x61, data, 0, 3000);
    EXPECT_EQ(receive(nullptr), -2);
    EXPECT_EQ(sent(), cat({wire::b_apto(kOld), wire::b_ack(kOld, 0), wire::can_abort(0x61)})) << hex(sent());
    // The third block no longer fits the 8192-byte stream buffer: its write is the first to reach the disk.
    EXPECT_NE(console().find("\r\n...Disk write error"), std::string::npos) << console();
    EXPECT_FALSE(exists("FULL.TXT"));
}

// A link planted under the working file's name leads nowhere: it is never
// written through, and the file is refused instead.
TEST_F(DiskTest, AWorkingFileThatIsALinkIsNeverWrittenThrough) {
    for (bool recovery : {true, false}) {
        SCOPED_TRACE(recovery ? "recovery" : "/off");
        TearDown();
        SetUp();
        settings.recovery = recovery;
        std::filesystem::create_directory(path("IN"));
        std::strcpy(settings.rx_dir, "IN");
        write_file("outside.txt", Bytes(50, 'o'));
        ASSERT_EQ(symlink("../outside.txt", path("IN/EVIL.BAD").c_str()), 0);
        script_file("EVIL.TXT", 0x60, wire::pattern(3000, 28));
        EXPECT_EQ(receive(nullptr), -1);
        EXPECT_EQ(sent(), wire::b_apto(kOld)) << hex(sent());
        EXPECT_NE(console().find("Can't open file"), std::string::npos) << console();
        EXPECT_EQ(read_file("outside.txt"), Bytes(50, 'o'));
        EXPECT_FALSE(exists("IN/EVIL.TXT"));
    }
}

int rename_calls = 0;
void failing_rename(pc::Regs& r) {
    ++rename_calls;
    r.ax = 5;  // access denied
    r.set_carry(true);
}

TEST_F(DiskTest, AFailedRenameKeepsTheWorkingFileAndIsLoggedBad) {
    pc::dos::set_function(0x56, failing_rename);
    Bytes data = wire::pattern(1500, 26);
    script_file("STAY.TXT", 0x62, data);
    EXPECT_EQ(receive(nullptr), -2);
    EXPECT_EQ(rename_calls, 1);
    EXPECT_EQ(sent(), cat({wire::b_apto(kOld), wire::b_ack(kOld, 0), wire::b_ack(0x62, 1500)})) << hex(sent());
    EXPECT_EQ(read_file("STAY.BAD"), data);
    EXPECT_FALSE(exists("STAY.TXT"));
    std::string text = console();
    EXPECT_NE(text.find("Normal end\r\nCan't rename file"), std::string::npos) << text;
    EXPECT_NE(log_text().find("RX STAY.TXT BAD"), std::string::npos) << log_text();
    EXPECT_EQ(log_text().find("GOOD"), std::string::npos) << log_text();
}

}  // namespace
}  // namespace mvtest
