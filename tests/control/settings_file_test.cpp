/*
 * Builds images of tavlin.cfg byte by byte and checks what load_settings makes of them: its return
 * value, the settings record and the lines it prints. full_record() supplies a valid 100-byte
 * image, which tests shorten, extend or damage in one field. Loading replaces only what the file
 * supplies, so a test that loads repeatedly calls reset_settings_state() when it needs the
 * defaults underneath. Console output accumulates too and is cleared before a message is counted
 * or compared.
 */
#include <algorithm>
#include <cstring>
#include <string>

#include "control/entry.h"
#include "control_fixture.h"
#include "settings/settings.h"

namespace {

using mvtest::ControlTest;

class SettingsFileTest : public ControlTest {
  protected:
    // The console is needed even without prompts, because load_settings reports refused values and
    // odd file lengths there.
    void SetUp() override {
        ControlTest::SetUp();
        mvtest::dos_console().install();
    }
    void TearDown() override {
        mvtest::dos_console().remove();
        ControlTest::TearDown();
    }
};

// A record with a recognisable value in every field, laid out as on disk.
std::string full_record() {
    std::string r(100, '\0');
    // Stores the low byte first, at even or odd offsets alike. A delay of -4 goes in as FC FF.
    auto put16 = [&](size_t at, uint16_t v) {
        r[at] = char(v & 0xFF);
        r[at + 1] = char(v >> 8);
    };
    put16(0, 2);             // port_index: COM3
    put16(2, 2400);          // speed_code
    r[4] = char(0xFF);       // noise_level -1
    r[5] = 'q';              // block_mode
    r[6] = 1;                // pause_alarm
    r[7] = 1;                // bbs_mode
    put16(8, uint16_t(-4));  // extra_delay
    put16(10, 7);            // max_naks
    put16(12, 900);          // max_errors
    r[14] = 0;               // recovery
    put16(15, 0x2E8);        // cfg_port_base, at the odd offset
    put16(17, 11);           // cfg_irq_vector
    // The string's closing zero comes from the zero fill. Each directory has 40 bytes, so the
    // fields start at 19 and 59 and multi follows at 99.
    std::memcpy(&r[19], "C:\\IN", 5);
    std::memcpy(&r[59], "D:\\OUT\\FILES", 12);
    r[99] = 1;  // multi
    return r;
}

TEST_F(SettingsFileTest, MissingFileKeepsTheDefaults) {
    // 0 means that no file was found; a file that exists gives 1, even when it is empty.
    EXPECT_EQ(load_settings(), 0);
    EXPECT_EQ(std::memcmp(&settings, &kDefaultSettings, sizeof settings), 0);
    // The plus turns the field into a temporary int. EXPECT_EQ takes its arguments by reference,
    // which does not suit a packed field at an odd offset, and a one-byte field would otherwise
    // print as a character.
    EXPECT_EQ(+settings.max_naks, 50);
    EXPECT_EQ(+settings.max_errors, 500);
    EXPECT_EQ(+settings.cfg_port_base, 0x3E8);
    EXPECT_EQ(+settings.noise_level, -1);
    EXPECT_EQ(+settings.block_mode, 'c');
}

TEST_F(SettingsFileTest, FullRecordIsReadFieldByField) {
    write_file("tavlin.cfg", full_record());
    ASSERT_EQ(load_settings(), 1);
    EXPECT_EQ(+settings.port_index, 2);
    EXPECT_EQ(+settings.speed_code, 2400);
    EXPECT_EQ(+settings.noise_level, -1);
    EXPECT_EQ(+settings.block_mode, 'q');
    EXPECT_EQ(+settings.pause_alarm, 1);
    EXPECT_EQ(+settings.bbs_mode, 1);
    EXPECT_EQ(+settings.extra_delay, -4);
    EXPECT_EQ(+settings.max_naks, 7);
    EXPECT_EQ(+settings.max_errors, 900);
    EXPECT_EQ(+settings.recovery, 0);
    EXPECT_EQ(+settings.cfg_port_base, 0x2E8);
    EXPECT_EQ(+settings.cfg_irq_vector, 11);
    EXPECT_STREQ(settings.rx_dir, "C:\\IN");
    EXPECT_STREQ(settings.tx_dir, "D:\\OUT\\FILES");
    EXPECT_EQ(+settings.multi, 1);
}

TEST_F(SettingsFileTest, ShortFileReplacesOnlyItsBytesAndLongFileOnlyTheRecord) {
    // Five bytes cover offsets 0 to 4: the port, the speed and the noise level. Everything from
    // block_mode on must keep its default.
    write_file("tavlin.cfg", full_record().substr(0, 5));
    ASSERT_EQ(load_settings(), 1);
    EXPECT_EQ(+settings.port_index, 2);
    EXPECT_EQ(+settings.speed_code, 2400);
    EXPECT_EQ(+settings.noise_level, -1);
    EXPECT_EQ(+settings.block_mode, 'c') << "byte 5 was not in the file";
    EXPECT_EQ(+settings.max_naks, 50);
    EXPECT_EQ(+settings.cfg_port_base, 0x3E8);

    // Without this the values from the short file would still be in the record, and the comparison
    // with the defaults would fail.
    reset_settings_state();
    write_file("tavlin.cfg", "");
    EXPECT_EQ(load_settings(), 1) << "an empty file still counts as loaded";
    EXPECT_EQ(std::memcmp(&settings, &kDefaultSettings, sizeof settings), 0);

    reset_settings_state();
    // The 60 extra bytes must not be stored, as they would land beyond the end of the record.
    write_file("tavlin.cfg", full_record() + std::string(60, 'Z'));
    ASSERT_EQ(load_settings(), 1);
    EXPECT_EQ(+settings.multi, 1);
    EXPECT_STREQ(settings.tx_dir, "D:\\OUT\\FILES");
}

TEST_F(SettingsFileTest, DirectoryFieldsWithoutAZeroStayWithinTheirFortyBytes) {
    std::string r = full_record();
    std::memset(&r[19], 'R', 40);
    std::memset(&r[59], 'T', 40);
    r[99] = 'M';
    write_file("tavlin.cfg", r);
    ASSERT_EQ(load_settings(), 1);
    // The last of the 40 bytes becomes the closing zero, which leaves 39 characters. The checks on
    // multi and cfg_irq_vector show that the fields on either side of the directories are
    // untouched.
    EXPECT_EQ(std::string(settings.rx_dir), std::string(39, 'R'));
    EXPECT_EQ(std::string(settings.tx_dir), std::string(39, 'T'));
    EXPECT_EQ(+settings.multi, 'M');
    EXPECT_EQ(+settings.cfg_irq_vector, 11);
}

// One field out of bounds at a time: the file's value is refused with one
// line naming the file, the field and the value used instead.
struct BadField {
    const char* what;
    size_t at;
    int width;  // 1 or 2 bytes
    int value;
    const char* message;
    // Reads the field when called, after the load, so a row can name its field without depending
    // on its type.
    int (*read)();
    int fallback;
};

// Some rows give only the start of the message, since the test searches for it as a substring.
// Vectors and port bases are printed in hexadecimal, the other numbers in decimal.
const BadField kBadFields[] = {
    {"timer vector", 17, 2, 8, "cfg_irq_vector 8h is not Bh or Ch (IRQ 3 or 4); Ch is used",
     [] { return int(settings.cfg_irq_vector); }, 12},
    {"keyboard vector", 17, 2, 9, "cfg_irq_vector 9h is not", [] { return int(settings.cfg_irq_vector); }, 12},
    {"DOS vector", 17, 2, 0x21, "cfg_irq_vector 21h is not", [] { return int(settings.cfg_irq_vector); }, 12},
    {"port base", 15, 2, 0x3220, "cfg_port_base 3220h is not 3F8h, 2F8h, 3E8h or 2E8h; 3E8h is used",
     [] { return int(settings.cfg_port_base); }, 0x3E8},
    {"delay past /d=", 8, 2, 31, "extra_delay 31 is not 30 or less; 0 is used",
     [] { return int(settings.extra_delay); }, 0},
    {"huge delay", 8, 2, 0x7FFF, "extra_delay 32767 is not", [] { return int(settings.extra_delay); }, 0},
    {"port", 0, 2, 7, "port_index 7 is not 0 to 3; 0 is used", [] { return int(settings.port_index); }, 0},
    {"negative port", 0, 2, -1, "port_index -1 is not", [] { return int(settings.port_index); }, 0},
    {"speed", 2, 2, 19200, "speed_code 19200 is not 300, 1200, 2400, 4800, 9600, 0 or -1; 0 is used",
     [] { return int(settings.speed_code); }, 0},
    {"noise", 4, 1, 11, "noise_level 11 is not -1 to 10; -1 is used", [] { return int(settings.noise_level); }, -1},
    {"naks", 10, 2, 0, "max_naks 0 is not 1 or more; 50 is used", [] { return int(settings.max_naks); }, 50},
    {"errors", 12, 2, -5, "max_errors -5 is not 1 or more; 500 is used", [] { return int(settings.max_errors); }, 500},
};

TEST_F(SettingsFileTest, ValuesOutOfBoundsAreRefusedWithOneLineAndTheDefault) {
    for (const BadField& c : kBadFields) {
        SCOPED_TRACE(c.what);
        reset_settings_state();
        mvtest::dos_console().output.clear();
        std::string r = full_record();
        r[c.at] = char(c.value & 0xFF);
        // The high byte is written only for two-byte fields. For noise_level at offset 4 it would
        // overwrite block_mode at offset 5.
        if (c.width == 2) r[c.at + 1] = char((c.value >> 8) & 0xFF);
        write_file("tavlin.cfg", r);
        ASSERT_EQ(load_settings(), 1);
        EXPECT_EQ(c.read(), c.fallback);
        const std::string& out = mvtest::dos_console().output;
        EXPECT_NE(out.find(std::string("tavlin.cfg: ") + c.message), std::string::npos) << out;
        // Exactly one line break means that a single field was refused; a complaint about a valid
        // neighbour would add a second.
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
        // The other fields are still the file's.
        EXPECT_EQ(+settings.max_errors, c.at == 12 ? 500 : 900);
        EXPECT_STREQ(settings.tx_dir, "D:\\OUT\\FILES");
    }
}

TEST_F(SettingsFileTest, ARecordOfAnotherLengthIsNamedOnce) {
    // The cut falls one byte into tx_dir, which starts at offset 59. A field that is only partly
    // present counts as absent, so the message names tx_dir as the first to keep its default.
    write_file("tavlin.cfg", full_record().substr(0, 60));
    ASSERT_EQ(load_settings(), 1);
    EXPECT_NE(mvtest::dos_console().output.find(
                  "tavlin.cfg: 60 bytes, not 100; tx_dir and the fields after it keep their defaults"),
              std::string::npos)
        << mvtest::dos_console().output;
    mvtest::dos_console().output.clear();
    // One byte too many is enough for the message, while the exact length below must print
    // nothing.
    write_file("tavlin.cfg", full_record() + "x");
    ASSERT_EQ(load_settings(), 1);
    EXPECT_NE(mvtest::dos_console().output.find("tavlin.cfg: longer than 100 bytes"), std::string::npos);
    mvtest::dos_console().output.clear();
    write_file("tavlin.cfg", full_record());
    ASSERT_EQ(load_settings(), 1);
    EXPECT_EQ(mvtest::dos_console().output, "");
}

}  // namespace
