// Files that go out without trouble: the wire from b_init to b_fend.
#include <filesystem>

#include "protocol/transfer.h"
#include "protocol/transfer_state.h"
#include "screen/status_screen.h"
#include "sender_fixture.h"
#include "settings/settings.h"

namespace mvtest {
namespace {

struct CleanCase {
    const char* what;
    size_t size;
    uint8_t header;  // the file's rarest byte value
    std::vector<size_t> header_at;
    uint32_t from;              // the b_ack's position
    std::vector<size_t> sizes;  // the blocks sent
};

class CleanSend : public SenderTest, public ::testing::WithParamInterface<CleanCase> {};

TEST_P(CleanSend, WireFromInitToFend) {
    const CleanCase& c = GetParam();
    Bytes data = file_data(c.size, c.header, c.header_at);
    write_file("DATA.BIN", data);
    Bytes init = init_for("DATA.BIN", c.header, uint32_t(c.size));
    // Each b_crc carries the CRC of everything since the b_ack, not of its own block.
    wire::SenderStream stream = blocks(c.header, data, c.from, c.sizes);
    stream.fend();
    apto_at_start();
    ack_init(init, c.from);
    ack_fend(c.header, stream.running_crc, uint32_t(c.size));

    EXPECT_EQ(send("DATA.BIN"), 0);
    EXPECT_EQ(hex(sent()), hex(cat({init, stream.bytes})));
    EXPECT_EQ(transfer.start_offset, c.from);
    EXPECT_EQ(transfer.file_size, c.size);
    EXPECT_EQ(transfer.error_count, 0);
    EXPECT_EQ(header_byte, c.header);
    // One '.' on the console for each block.
    EXPECT_TRUE(console().ends_with("DATA.BIN\r\n" + std::string(c.sizes.size(), '.') + "Normal end\r\n")) << console();
    EXPECT_TRUE(log_text().starts_with("TX DATA.BIN GOOD on ")) << log_text();
}

INSTANTIATE_TEST_SUITE_P(
    Files, CleanSend,
    ::testing::Values(
        CleanCase{"empty file: straight to b_fend with CRC 0", 0, kOld, {}, 0, {}},
        CleanCase{"b_ack at the size: b_fend with CRC 0", 300, kOld, {}, 300, {}},
        CleanCase{"whole file, last block shortened", 300, kOld, {}, 0, {128, 140, 32}},
        CleanCase{"resumed at 100", 300, kOld, {}, 100, {128, 72}},
        CleanCase{
            "bytes equal to the new header byte go as b_header", 600, 0x30, {300, 301}, 0, {128, 140, 152, 164, 16}},
        CleanCase{"the old header byte is plain data under a new one", 600, 0x05, {}, 0, {128, 140, 152, 164, 16}}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(SenderTest, BlockFieldShowsTheShortenedLastBlock) {
    console_mode = 0;
    Bytes data = file_data(300, kOld);
    write_file("DATA.BIN", data);
    Bytes init = init_for("DATA.BIN", kOld, 300);
    wire::SenderStream stream = blocks(kOld, data, 0, {128, 140, 32});
    apto_at_start();
    ack_init(init);
    ack_fend(kOld, stream.running_crc, 300);

    EXPECT_EQ(send("DATA.BIN"), 0);
    EXPECT_EQ(field_text(field_block), "32");
    EXPECT_EQ(field_text(field_message), "Normal end");
}

// The name announced in b_init for each form of path.
struct NameCase {
    const char* path;       // as given to send_file
    const char* host_file;  // where the file is, under the run directory
    const char* announced;
};

class AnnouncedName : public SenderTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(AnnouncedName, IsTheBaseName) {
    const NameCase& c = GetParam();
    std::filesystem::create_directories(std::filesystem::path(path(c.host_file)).parent_path());
    write_file(c.host_file, {});
    Bytes init = init_for(c.announced, kOld, 0);
    apto_at_start();
    ack_init(init);
    ack_fend(kOld, 0, 0);

    EXPECT_EQ(send(c.path), 0);
    EXPECT_EQ(hex(sent()), hex(cat({init, wire::b_fend(kOld, 0)})));
    EXPECT_TRUE(log_text().starts_with(std::string("TX ") + c.path + " GOOD on ")) << log_text();
}

INSTANTIATE_TEST_SUITE_P(
    Paths, AnnouncedName,
    ::testing::Values(NameCase{"NAME.TXT", "NAME.TXT", "NAME.TXT"}, NameCase{"C:NAME.TXT", "NAME.TXT", "NAME.TXT"},
                      NameCase{"SUB\\NAME.TXT", "SUB/NAME.TXT", "NAME.TXT"},
                      NameCase{"C:SUB\\NAME.TXT", "SUB/NAME.TXT", "NAME.TXT"},
                      // DOS takes '/' as a separator too, so it never reaches the receiver.
                      NameCase{"SUB/NAME.TXT", "SUB/NAME.TXT", "NAME.TXT"},
                      // A host name too long for the field goes under its 8.3 name.
                      NameCase{"longfilename.txt", "longfilename.txt", "LONGFI~1.TXT"},
                      NameCase{"SUB\\a-long-report.text", "SUB/a-long-report.text", "A-LONG~1.TEX"},
                      // Longer than the 53 characters of a DOS path buffer in MOLVANE for DOS.
                      NameCase{"ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\F.TXT",
                               "ABCDEFGH/ABCDEFGH/ABCDEFGH/ABCDEFGH/ABCDEFGH/ABCDEFGH/ABCDEFGH/F.TXT", "F.TXT"}));

TEST_F(SenderTest, PathLongerThanDosTakesIsNotFound) {
    std::string long_path(200, 'A');
    apto_at_start();
    EXPECT_EQ(send(long_path.c_str()), -1);
    EXPECT_TRUE(sent().empty());
    EXPECT_TRUE(console().ends_with("File not found\r\n")) << console();
}

// With no path, the file the receiver names in b_apto: only a plain name, in tx_dir.
struct AskCase {
    const char* asked;
    const char* tx_dir;
    const char* sent_path;  // the path opened (and logged); nullptr: refused as "File not found"
};

class AskedName : public SenderTest, public ::testing::WithParamInterface<AskCase> {};

TEST_P(AskedName, OpensOnlyPlainNamesInTheSendDirectory) {
    const AskCase& c = GetParam();
    // Every file the name could reach, so a name taken as a path would find one.
    std::filesystem::create_directories(path("OUT"));
    std::filesystem::create_directories(path("SUB"));
    write_file("OUT/DATA.BIN", {});
    write_file("SUB/S.TXT", {});
    write_file("S.TXT", {});
    write_file("S\x01.TXT", {});
    write_file("ABCDEFGHIJKLM", {});
    write_file("../S.TXT", {});
    std::snprintf(settings.tx_dir, sizeof settings.tx_dir, "%s", c.tx_dir);
    apto_at_start(c.asked);
    if (c.sent_path) {
        Bytes init = init_for(std::filesystem::path(c.asked).filename().string(), kOld, 0);
        ack_init(init);
        ack_fend(kOld, 0, 0);
        EXPECT_EQ(send(nullptr), 0);
        EXPECT_EQ(hex(sent()), hex(cat({init, wire::b_fend(kOld, 0)})));
        EXPECT_TRUE(log_text().starts_with(std::string("TX ") + c.sent_path + " GOOD on ")) << log_text();
    } else {
        EXPECT_EQ(send(nullptr), -1);
        EXPECT_TRUE(sent().empty()) << hex(sent());
        EXPECT_TRUE(console().ends_with("File not found\r\n")) << console();
    }
}

INSTANTIATE_TEST_SUITE_P(Names, AskedName,
                         ::testing::Values(AskCase{"S.TXT", "", "S.TXT"}, AskCase{"DATA.BIN", "OUT", "OUT\\DATA.BIN"},
                                           AskCase{"DATA.BIN", "OUT\\", "OUT\\DATA.BIN"}, AskCase{"", "", nullptr},
                                           AskCase{"..\\S.TXT", "", nullptr}, AskCase{"../S.TXT", "", nullptr},
                                           AskCase{"C:S.TXT", "", nullptr}, AskCase{"SUB\\S.TXT", "", nullptr},
                                           AskCase{"SUB/S.TXT", "", nullptr}, AskCase{"..", "", nullptr},
                                           AskCase{"S\x01.TXT", "", nullptr},
                                           // 13 bytes and no ending zero in the field
                                           AskCase{"ABCDEFGHIJKLM", "", nullptr}));

}  // namespace
}  // namespace mvtest
