#include <cstring>
#include <string>

#include "control/settings.h"
#include "control_fixture.h"

namespace {

using control_test::ControlTest;

class SettingsFileTest : public ControlTest {};

// A record with a recognisable value in every field, laid out as on disk.
std::string full_record() {
    std::string r(100, '\0');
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
    put16(15, 0x3220);       // cfg_port_base, at the odd offset
    put16(17, 10);           // cfg_irq_vector
    std::memcpy(&r[19], "C:\\IN", 5);
    std::memcpy(&r[59], "D:\\OUT\\FILES", 12);
    r[99] = 1;  // multi
    return r;
}

TEST_F(SettingsFileTest, MissingFileKeepsTheDefaults) {
    EXPECT_EQ(load_settings(), 0);
    EXPECT_EQ(std::memcmp(&settings, &kDefaultSettings, sizeof settings), 0);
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
    EXPECT_EQ(+settings.cfg_port_base, 0x3220);
    EXPECT_EQ(+settings.cfg_irq_vector, 10);
    EXPECT_STREQ(settings.rx_dir, "C:\\IN");
    EXPECT_STREQ(settings.tx_dir, "D:\\OUT\\FILES");
    EXPECT_EQ(+settings.multi, 1);
}

TEST_F(SettingsFileTest, ShortFileReplacesOnlyItsBytesAndLongFileOnlyTheRecord) {
    write_file("tavlin.cfg", full_record().substr(0, 5));
    ASSERT_EQ(load_settings(), 1);
    EXPECT_EQ(+settings.port_index, 2);
    EXPECT_EQ(+settings.speed_code, 2400);
    EXPECT_EQ(+settings.noise_level, -1);
    EXPECT_EQ(+settings.block_mode, 'c') << "byte 5 was not in the file";
    EXPECT_EQ(+settings.max_naks, 50);
    EXPECT_EQ(+settings.cfg_port_base, 0x3E8);

    reset_settings_state();
    write_file("tavlin.cfg", "");
    EXPECT_EQ(load_settings(), 1) << "an empty file still counts as loaded";
    EXPECT_EQ(std::memcmp(&settings, &kDefaultSettings, sizeof settings), 0);

    reset_settings_state();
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
    EXPECT_EQ(std::string(settings.rx_dir), std::string(39, 'R'));
    EXPECT_EQ(std::string(settings.tx_dir), std::string(39, 'T'));
    EXPECT_EQ(+settings.multi, 'M');
    EXPECT_EQ(+settings.cfg_irq_vector, 10);
}

}  // namespace
