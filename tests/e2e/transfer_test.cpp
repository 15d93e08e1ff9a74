// Two molvane processes move files over the simulated cable; files are compared whole.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "settings/settings.h"
#include "support/e2e_support.h"

namespace {

using mvtest::Cable;
using mvtest::file_exists;
using mvtest::read_file;
using mvtest::start;
using mvtest::write_file;

const char* const kRx = "/p=1/b=9600/rx/bios";
const char* const kTx = "/p=1/b=9600/tx/bios";
const std::vector<std::string> kLine = {"--bps", "9600"};
// b_end under header byte 22, as a text file without byte 22 keeps it.
const std::string kEnd22("\x16\x46\xEA\xFF\x72\xBA", 6);

// Each test gets a fresh pair of directories, one for the sender to work in and one for the
// receiver, so the settings, logs and statistics of the two sides stay apart.
class Transfer : public ::testing::Test {
  protected:
    mvtest::TempDir tx, rx;
    void put(const std::string& name, const std::string& data) { write_file(tx.file(name), data); }
    std::string got(const std::string& name) { return read_file(rx.file(name)); }
};

// The receiver starts first on end b, then the sender on end a, and both are waited for before
// files are compared. Data gathers in a .BAD working file, which must be gone once the file has
// its own name.
TEST_F(Transfer, OneFileArrivesWhole) {
    std::string data = mvtest::text_data(4000);
    put("REPORT.TXT", data);
    Cable cable(kLine);
    auto r = start(rx.path(), cable.b, {kRx});
    auto s = start(tx.path(), cable.a, {kTx, "REPORT.TXT"});
    EXPECT_EQ(s.wait(), 0) << s.output();
    EXPECT_EQ(r.wait(), 0) << r.output();
    EXPECT_EQ(got("REPORT.TXT"), data);
    EXPECT_FALSE(file_exists(rx.file("REPORT.BAD")));
    EXPECT_NE(r.output().find("End session"), std::string::npos) << r.output();
    EXPECT_NE(s.output().find("Hit me ..."), std::string::npos);
}

TEST_F(Transfer, AMissingFileInTheMiddleCountsOnceAndTheBatchGoesOn) {
    std::string a = mvtest::text_data(1500, 1), c = mvtest::text_data(1500, 3);
    put("A.TXT", a);
    put("C.TXT", c);
    Cable cable(kLine, tx.file("capture"));
    auto r = start(rx.path(), cable.b, {kRx});
    auto s = start(tx.path(), cable.a, {kTx, "A.TXT", "B.TXT", "C.TXT"});
    // The missing file costs the sender its status 0 even though the batch goes on; the receiver,
    // which got two whole files, still ends with 0.
    EXPECT_EQ(s.wait(), 1) << s.output();
    EXPECT_EQ(r.wait(), 0) << r.output();
    cable.finish();
    EXPECT_EQ(got("A.TXT"), a);
    EXPECT_EQ(got("C.TXT"), c);
    EXPECT_NE(s.output().find("File not found"), std::string::npos);
    // The receiver hears the first b_end in the quiet-line wait before its next
    // request and answers it with four b_ack; one held up past that wait asks
    // first and gets the b_end again. The batch ends once.
    std::string sent = mvtest::captured(tx.file("capture"), "A>B", "tx");
    EXPECT_GE(mvtest::count_of(sent, kEnd22), 1u);
    EXPECT_LE(mvtest::count_of(sent, kEnd22), 4u);
    EXPECT_EQ(mvtest::count_of(r.output(), "End session"), 1u);
}

TEST_F(Transfer, ABrokenSendStopsTheBatchAndALostCarrierGivesStatusTwo) {
    put("A.TXT", mvtest::text_data(8000, 1));
    put("B.TXT", mvtest::text_data(500, 2));
    // The cut after 3000 bytes from a to b falls inside A.TXT, which has 8000, so B.TXT must not
    // be started.
    Cable cable({"--bps", "9600", "--cut-after-ab", "3000"});
    auto r = start(rx.path(), cable.b, {kRx});
    auto s = start(tx.path(), cable.a, {kTx, "A.TXT", "B.TXT"});
    EXPECT_EQ(s.wait(), 2) << s.output();
    EXPECT_EQ(r.wait(), 2) << r.output();
    EXPECT_FALSE(file_exists(rx.file("A.TXT")));
    EXPECT_FALSE(file_exists(rx.file("B.TXT")));
    EXPECT_FALSE(file_exists(rx.file("B.BAD")));  // never tried
}

TEST_F(Transfer, TxFilesListStopsAtTheEndOfFileMark) {
    std::string a = mvtest::text_data(1200, 1), b = mvtest::text_data(1300, 2);
    put("A.TXT", a);
    put("B.TXT", b);
    put("C.TXT", mvtest::text_data(100, 3));
    // 1A is the DOS end-of-file character. C.TXT exists on the sending side, so its absence at the
    // receiver shows that the list ended there and not that the file was missing.
    put("TX_FILES.TXT", "A.TXT\r\nB.TXT\r\n\x1a\r\nC.TXT\r\n");
    Cable cable(kLine);
    auto r = start(rx.path(), cable.b, {kRx});
    auto s = start(tx.path(), cable.a, {"/p=1/b=9600/tx/bios/multi"});
    EXPECT_EQ(s.wait(), 0) << s.output();
    EXPECT_EQ(r.wait(), 0) << r.output();
    EXPECT_EQ(got("A.TXT"), a);
    EXPECT_EQ(got("B.TXT"), b);
    EXPECT_FALSE(file_exists(rx.file("C.TXT")));
}

// The settings file is the raw bytes of a Settings struct, so the test and the program must agree
// on its layout. strncpy pads a short name such as INBOX with nulls up to the last byte, which it
// leaves as it was.
std::string settings_file_with_rx_dir(const char* dir) {
    Settings s = kDefaultSettings;
    std::strncpy(s.rx_dir, dir, sizeof s.rx_dir - 1);
    return std::string(reinterpret_cast<const char*>(&s), sizeof s);
}

TEST_F(Transfer, AReceiveBatchGoesIntoTheReceiveDirectory) {
    std::string a = mvtest::text_data(1000, 1), b = mvtest::random_data(1200, 2);
    put("A.TXT", a);
    put("B.BIN", b);
    mkdir(rx.file("INBOX").c_str(), 0755);
    write_file(rx.file("tavlin.cfg"), settings_file_with_rx_dir("INBOX"));
    Cable cable(kLine);
    auto r = start(rx.path(), cable.b, {kRx});
    auto s = start(tx.path(), cable.a, {kTx, "*.*"});
    EXPECT_EQ(s.wait(), 0) << s.output();
    EXPECT_EQ(r.wait(), 0) << r.output();
    EXPECT_EQ(got("INBOX/A.TXT"), a);
    EXPECT_EQ(got("INBOX/B.BIN"), b);
}

TEST_F(Transfer, LineStatisticsAreCreatedThenUpdated) {
    put("A.TXT", mvtest::text_data(1000));
    for (int run = 1; run <= 2; ++run) {
        // Without this the second run would find the file already received.
        std::remove(rx.file("A.TXT").c_str());
        Cable cable(kLine);
        auto r = start(rx.path(), cable.b, {kRx});
        auto s = start(tx.path(), cable.a, {kTx, "A.TXT"});
        ASSERT_EQ(s.wait(), 0) << s.output();
        ASSERT_EQ(r.wait(), 0) << r.output();
        std::string stats = read_file(tx.file("tavlin.dat"));
        // 22 characters, a count five wide and CR LF make 29. The count is left-justified and
        // stands at 2 after the run that creates the file, at 3 after the next.
        ASSERT_EQ(stats.size(), 29u) << stats;
        EXPECT_EQ(stats.substr(22, 5), run == 1 ? "2    " : "3    ") << stats;
        EXPECT_EQ(stats.substr(27), "\r\n");
        EXPECT_EQ(read_file(rx.file("tavlin.dat")).size(), 29u);
    }
}

TEST_F(Transfer, DebugWritesTheReceiveRingAndBbsWritesNothingAndSoundsNoAlarm) {
    put("A.TXT", mvtest::text_data(800));
    {
        Cable cable(kLine);
        auto r = start(rx.path(), cable.b, {"/p=1/b=9600/rx/bios/debug"});
        auto s = start(tx.path(), cable.a, {kTx, "A.TXT"});
        ASSERT_EQ(s.wait(), 0) << s.output();
        ASSERT_EQ(r.wait(), 0) << r.output();
        struct stat st;
        ASSERT_EQ(stat(rx.file("serial.dat").c_str(), &st), 0);
        // The size is 16 KB although the file sent has only 800 bytes: the whole ring is written,
        // not just the part used.
        EXPECT_EQ(st.st_size, 16384);
        EXPECT_NE(r.output().find("Hit me ..."), std::string::npos);
    }
    // Both leftovers go, since the checks on the second run ask whether these files exist.
    std::remove(rx.file("serial.dat").c_str());
    std::remove(rx.file("A.TXT").c_str());
    Cable cable(kLine);
    auto r = start(rx.path(), cable.b, {"/p=1/b=9600/rx/bios/debug/bbs"});
    auto s = start(tx.path(), cable.a, {kTx, "A.TXT"});
    ASSERT_EQ(s.wait(), 0) << s.output();
    ASSERT_EQ(r.wait(), 0) << r.output();
    EXPECT_FALSE(file_exists(rx.file("serial.dat")));
    EXPECT_EQ(r.output().find("Hit me"), std::string::npos) << r.output();
    EXPECT_TRUE(file_exists(rx.file("A.TXT")));
}

TEST_F(Transfer, OldModeBothWays) {
    std::string data = mvtest::random_data(2500, 4);
    put("OLD.BIN", data);
    Cable cable(kLine, tx.file("capture"));
    auto r = start(rx.path(), cable.b, {"/p=1/b=9600/rx/bios/old"});
    auto s = start(tx.path(), cable.a, {"/p=1/b=9600/tx/bios/old", "OLD.BIN"});
    EXPECT_EQ(s.wait(), 0) << s.output();
    EXPECT_EQ(r.wait(), 0) << r.output();
    cable.finish();
    EXPECT_EQ(got("OLD.BIN"), data);
    EXPECT_NE(mvtest::captured(tx.file("capture"), "B>A", "tx").find('S'), std::string::npos);
}

// Transfer already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring a second Test base.
class Noise : public Transfer, public ::testing::WithParamInterface<const char*> {};

TEST_P(Noise, FilesStayIntact) {
    std::string a = mvtest::random_data(6000, 7), b = mvtest::text_data(5000, 8);
    put("A.BIN", a);
    put("B.TXT", b);
    // The 11000 bytes hold 88000 data bits, so 1e-5 means about one flipped bit and 1e-4 about
    // nine. The seed is fixed so that both rates start from the same one.
    Cable cable({"--bps", "9600", "--ber", GetParam(), "--seed", "11"});
    auto r = start(rx.path(), cable.b, {kRx});
    auto s = start(tx.path(), cable.a, {kTx, "A.BIN", "B.TXT"});
    EXPECT_EQ(s.wait(200), 0) << s.output();
    EXPECT_EQ(r.wait(200), 0) << r.output();
    EXPECT_EQ(got("A.BIN"), a);
    EXPECT_EQ(got("B.TXT"), b);
}
INSTANTIATE_TEST_SUITE_P(BitErrorRates, Noise, ::testing::Values("1e-5", "1e-4"));

TEST_F(Transfer, ACutCableKeepsTheWorkingFileAndTheNextRunResumesFromItsLength) {
    std::string data = mvtest::random_data(9000, 5);
    put("BIG.BIN", data);
    {
        // The cut at 5000 falls short of the 9000 bytes of data, which leaves a partial file. The
        // inner scope lets go of this cable and both processes before the second run starts.
        Cable cable({"--bps", "9600", "--cut-after-ab", "5000"});
        auto r = start(rx.path(), cable.b, {kRx});
        auto s = start(tx.path(), cable.a, {kTx, "BIG.BIN"});
        EXPECT_NE(s.wait(), 0);
        EXPECT_NE(r.wait(), 0);
        EXPECT_NE(r.output().find("** recovery possible **"), std::string::npos) << r.output();
    }
    std::string partial = read_file(rx.file("BIG.BAD"));
    // An empty working file would pass the prefix check below, and a full one would leave nothing
    // to resume, so both are ruled out first.
    ASSERT_GT(partial.size(), 0u);
    ASSERT_LT(partial.size(), data.size());
    EXPECT_EQ(partial, data.substr(0, partial.size()));

    Cable cable(kLine, tx.file("capture"));
    auto r = start(rx.path(), cable.b, {kRx});
    auto s = start(tx.path(), cable.a, {kTx, "BIG.BIN"});
    EXPECT_EQ(s.wait(), 0) << s.output();
    EXPECT_EQ(r.wait(), 0) << r.output();
    cable.finish();
    EXPECT_EQ(got("BIG.BIN"), data);
    // The receiver's b_ack to the announcement asks for the data from the working file's length.
    std::string ack("\x16\x06", 2);
    uint32_t len = uint32_t(partial.size());
    // The offset goes out lowest byte first: 4096, which is 0x1000, gives 00 10 00 00.
    for (int i = 0; i < 4; ++i) ack += char((len >> (8 * i)) & 0xFF);
    EXPECT_NE(mvtest::captured(tx.file("capture"), "B>A", "tx").find(ack), std::string::npos);
}

// A receiver that dies in the middle of a file never confirms its end: the
// sender says so, logs the file bad and fails, so that nothing takes it as sent.
TEST_F(Transfer, AFileTheReceiverNeverConfirmedIsNotReportedAsSent) {
    // 20000 bytes leave more than 11000 to come when the first 8192 reach the disk, some twelve
    // seconds at 9600 bit/s, so the receiver is killed well before the end.
    put("A.BIN", mvtest::random_data(20000, 11));
    Cable cable(kLine);
    auto r = start(rx.path(), cable.b, {kRx});
    auto s = start(tx.path(), cable.a, {"/p=1/b=9600/tx/bios/log", "A.BIN"});
    // The working file shows data once its 8192-byte buffer is written out.
    for (int i = 0; i < 600 && read_file(rx.file("A.BAD")).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_FALSE(read_file(rx.file("A.BAD")).empty()) << r.output();
    // SIGKILL cannot be caught, so the receiver has no chance to send an abort. The cable stays
    // up, which is why the sender ends with 1 and not with the 2 of a lost carrier.
    r.proc->signal(SIGKILL);
    EXPECT_EQ(s.wait(), 1) << s.output();
    EXPECT_NE(s.output().find("WARNING: no response"), std::string::npos) << s.output();
    EXPECT_EQ(s.output().find("Normal end"), std::string::npos) << s.output();
    std::string log = read_file(tx.file("tavlin.log"));
    EXPECT_NE(log.find("TX A.BIN BAD on "), std::string::npos) << log;
    EXPECT_EQ(log.find("GOOD"), std::string::npos) << log;
}

TEST_F(Transfer, ATcpPeerThatHangsUpIsALostCarrier) {
    put("A.BIN", mvtest::random_data(12000, 9));
    // TCP ends instead of ptys; port 0 lets the system choose a free one.
    Cable cable({"--bps", "9600", "--a", "listen:0", "--b", "listen:0"});
    auto r = start(rx.path(), cable.b, {kRx});
    auto s = start(tx.path(), cable.a, {kTx, "A.BIN"});
    // The sender goes away once the file has started to arrive.
    for (int i = 0; i < 600 && !file_exists(rx.file("A.BAD")); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(file_exists(rx.file("A.BAD"))) << r.output();
    // The system closes a killed process's socket, and that hang-up is what the receiver must
    // report as status 2.
    s.proc->signal(SIGKILL);
    EXPECT_EQ(r.wait(60), 2) << r.output();
    EXPECT_TRUE(file_exists(rx.file("A.BAD")));
}

TEST_F(Transfer, EscInTheMiddleOfAReceiveBatchAbortsAndKeepsTheWorkingFile) {
    put("A.BIN", mvtest::random_data(12000, 10));
    Cable cable(kLine);
    auto r = start(rx.path(), cable.b, {kRx}, /*keep_stdin=*/true);
    auto s = start(tx.path(), cable.a, {kTx, "A.BIN"});
    // Data shows up in the working file when its 8192-byte buffer is written, so the wait in
    // effect lasts until then and leaves under 4000 of the 12000 bytes to come.
    for (int i = 0; i < 600 && read_file(rx.file("A.BAD")).size() < 2000; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    r.proc->send_input("\x1b");
    EXPECT_EQ(r.wait(60), 1) << r.output();
    EXPECT_NE(s.wait(60), 0) << s.output();
    EXPECT_FALSE(file_exists(rx.file("A.BIN")));
    EXPECT_TRUE(file_exists(rx.file("A.BAD")));
    // The sender has to learn of the abort over the line and name it; ending with some other
    // failure would not do.
    EXPECT_NE(s.output().find("Ctrl-X abort"), std::string::npos) << s.output();
}

}  // namespace
