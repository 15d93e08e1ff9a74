/*
 * Checks the transfer log at two levels: the time text alone, from hand-filled tm values, and
 * whole lines as log_transfer appends them to tavlin.log in the fixture's directory. The line
 * tests switch logging through the globals log_on and settings.bbs_mode before they log. The stamp
 * test builds its expected line with log_time_text, so the fixed strings of the first test are
 * what pin the format.
 */
#include <cctype>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <string>

#include "control_fixture.h"
#include "protocol/transfer_log.h"
#include "settings/settings.h"

namespace {

using mvtest::ControlTest;

class TransferLogTest : public ControlTest {};

TEST(LogTimeText, FixedWidthWithTwoDigitDay) {
    struct tm when {};
    when.tm_year = 91;
    when.tm_mon = 2;
    when.tm_mday = 5;
    when.tm_wday = 2;
    when.tm_hour = 14;
    when.tm_min = 7;
    when.tm_sec = 9;
    char text[25];
    log_time_text(when, text);
    EXPECT_STREQ(text, "Tue Mar 05 14:07:09 1991");
    // The weekday is printed from tm_wday and not worked out from the date: 31 December 2024 was a
    // Tuesday, yet 6 gives Sat.
    when.tm_mday = 31;
    when.tm_mon = 11;
    when.tm_wday = 6;
    when.tm_hour = 0;
    when.tm_year = 124;
    log_time_text(when, text);
    EXPECT_STREQ(text, "Sat Dec 31 00:07:09 2024");
}

TEST_F(TransferLogTest, LinesAreAppendedOnlyWhenLoggingIsOn) {
    log_transfer("C:\\A.TXT", 0, 1);
    EXPECT_FALSE(std::filesystem::exists(dir / "tavlin.log"));

    log_on = 1;
    log_transfer("C:\\A.TXT", 0, 1);
    log_on = 0;
    // With log_on back at 0, bbs_mode alone must switch logging on. The result -1 logs as BAD
    // while 0 and 3 log as GOOD, and a last argument of 0 gives RX.
    settings.bbs_mode = 1;
    log_transfer("IN\\B.ZIP", -1, 0);
    log_transfer("C.DAT", 3, 0);

    // Each line: the fixed words, then a 24-character time "Www Mmm DD hh:mm:ss YYYY" and CR LF.
    const char* heads[] = {"TX C:\\A.TXT GOOD on ", "RX IN\\B.ZIP BAD on ", "RX C.DAT GOOD on "};
    std::string log = read_file("tavlin.log");
    size_t pos = 0;
    for (const char* head : heads) {
        std::string h = head;
        ASSERT_EQ(log.compare(pos, h.size(), h), 0) << log;
        pos += h.size();
        std::string when = log.substr(pos, 24);
        EXPECT_TRUE(std::isupper(static_cast<unsigned char>(when[0])) && when[3] == ' ' && when[7] == ' ' &&
                    std::isdigit(static_cast<unsigned char>(when[8])) && when[10] == ' ' && when[13] == ':' &&
                    when[16] == ':' && when[19] == ' ')
            << when;
        pos += 24;
        ASSERT_EQ(log.compare(pos, 2, "\r\n"), 0) << log;
        pos += 2;
    }
    EXPECT_EQ(pos, log.size());
}

TEST_F(TransferLogTest, StampIsTodaysLocalTime) {
    log_on = 1;
    std::time_t before = std::time(nullptr);
    log_transfer("X", 0, 1);
    std::time_t after = std::time(nullptr);
    std::string log = read_file("tavlin.log");
    bool matched = false;
    // The clock may tick between the two readings, so a match with one second of the span is
    // enough.
    for (std::time_t t = before; t <= after; ++t) {
        struct tm local {};
        localtime_r(&t, &local);
        char text[25];
        log_time_text(local, text);
        if (log == std::string("TX X GOOD on ") + text + "\r\n") matched = true;
    }
    EXPECT_TRUE(matched) << log;
}

TEST_F(TransferLogTest, UnopenableLogIsSilentlySkipped) {
    // A directory under the log's name makes opening it for writing fail whatever the user's
    // rights.
    std::filesystem::create_directory(dir / "tavlin.log");
    log_on = 1;
    log_transfer("C:\\A.TXT", 0, 1);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "tavlin.log"));
}

}  // namespace
