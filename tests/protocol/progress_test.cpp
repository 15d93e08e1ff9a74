// The progress bar, percentage, bytes and time left, rate and error count.
#include <ctime>

#include "protocol/progress.h"
#include "protocol_fixture.h"
#include "screen/video.h"

namespace mvtest {
namespace {

// The pieces add up to 76 cells, 2 + 37 + 1 + 32 + 4, for columns 2 to 77; the lone % falls in
// column 41.
const std::string kBar = "0%" + std::string(37, ' ') + "%" + std::string(32, ' ') + "100%";

bool in_field(const ScreenField& f, int row, int column, int width) {
    return row == f.row && column >= f.column && column < f.column + width;
}

class Progress : public ProtocolTest {
  protected:
    void SetUp() override {
        ProtocolTest::SetUp();
        // The bar is drawn in the attribute in force, so the colours come before the reset; 15 on
        // 3 is 3 * 16 + 15 = 0x3F.
        set_colors(15, 3, status_target);
        reset_progress_bar();
    }
    // Checks the 76 bar cells: the first `done` in 0x71, the rest in 0x30,
    // except where the percentage (width `percent_width`) is written over them.
    void expect_bar(int done, int percent_width) {
        for (int i = 0; i < 76; ++i) {
            const int column = 2 + i;
            // These cells hold the number or its padding instead of bar text, so only their
            // attribute is checked here and the callers compare the digits.
            if (in_field(field_percent, 9, column, percent_width)) {
                EXPECT_EQ(cell_attr(9, column), 0x3F) << column;
                continue;
            }
            EXPECT_EQ(cell_char(9, column), uint8_t(kBar[size_t(i)])) << column;
            EXPECT_EQ(cell_attr(9, column), i < done ? 0x71 : 0x30) << column;
        }
        // Drawing the bar changes colours, and whatever is shown next relies on the old attribute
        // being back.
        EXPECT_EQ(status_target.attribute, 0x3F);
    }
};

// The filled width is 76 * percent / 100, rounded down: 1% gives 0.76 and so no cell, 50% gives
// 38, 100% all 76.
TEST_F(Progress, TheBarFillsByColour) {
    baud = 300;
    transfer.file_size = 100;
    show_progress(1);
    EXPECT_EQ(progress_percent, 1);
    expect_bar(0, 2);
    EXPECT_EQ(field_text(field_percent), "1");
    EXPECT_EQ(field_text(field_left), "99");

    show_progress(50);
    expect_bar(38, 2);
    EXPECT_EQ(field_text(field_percent), "50");

    show_progress(100);
    expect_bar(76, 3);
    EXPECT_EQ(field_text(field_percent, 1), "100");
    EXPECT_EQ(field_text(field_left), "0");
    EXPECT_EQ(field_text(field_time), "00.00");
}

// The call at 100% leaves every bar cell recoloured or under the number, so the reset has to
// rewrite both text and attributes.
TEST_F(Progress, ResetDrawsTheEmptyBarInTheAttributeInForce) {
    transfer.file_size = 10;
    show_progress(10);
    set_colors(15, 3, status_target);
    reset_progress_bar();
    for (int i = 0; i < 76; ++i) {
        EXPECT_EQ(cell_char(9, 2 + i), uint8_t(kBar[size_t(i)]));
        EXPECT_EQ(cell_attr(9, 2 + i), 0x3F);
    }
}

// A size of 0 would be a division by zero, so such a call must end before it draws. Above 100% the
// whole call is dropped, and progress_percent keeps the 40 from position 400.
TEST_F(Progress, NothingChangesWithoutASizeOrBeyondAHundredPercent) {
    baud = 2400;
    transfer.file_size = 0;
    Bytes before = screen_bytes();
    show_progress(0);
    show_progress(500);
    EXPECT_EQ(screen_bytes(), before);

    transfer.file_size = 1000;
    show_progress(400);
    before = screen_bytes();
    show_progress(1010);  // 101%
    show_progress(4000000000u);
    EXPECT_EQ(screen_bytes(), before);
    EXPECT_EQ(progress_percent, 40);

    // A little beyond the size is still 100%, and nothing is left.
    show_progress(1005);
    // 1005 * 100 / 1000 is cut from 100.5 to 100 and passes. The size less the position would wrap
    // below zero in unsigned arithmetic, so the bytes left stop at 0.
    EXPECT_EQ(progress_percent, 100);
    EXPECT_EQ(field_text(field_left), "0");
    EXPECT_EQ(field_text(field_time), "00.00");
}

TEST_F(Progress, LargePositionsKeepTheirPercentage) {
    transfer.file_size = 4000000000u;
    // In 32 bits the product would wrap to 2431504384 and come out as 0%.
    show_progress(2000000000u);  // 2e9 * 100 needs 38 bits
    EXPECT_EQ(progress_percent, 50);
    EXPECT_EQ(field_text(field_percent), "50");
    EXPECT_EQ(field_text(field_left, 3), "2000000000");
    transfer.file_size = 50000000;
    show_progress(49999999);
    // The percentage is cut, not rounded, so one missing byte keeps it below 100.
    EXPECT_EQ(progress_percent, 99);
}

TEST_F(Progress, ConsoleModeDrawsNothing) {
    console_mode = 1;
    transfer.file_size = 100;
    baud = 300;
    const Bytes before = screen_bytes();
    show_progress(50);
    show_remaining(600);
    show_error_count(3);
    reset_progress_bar();
    EXPECT_EQ(screen_bytes(), before);
}

// A byte takes ten bits on the line, so a minute carries baud / 10 * 60 bytes. The part after the
// point is hundredths of a minute, not seconds: 600 / 1800 is 20 seconds, shown as 00.33.
TEST_F(Progress, TimeLeftInMinutesAndHundredths) {
    baud = 300;  // 1800 bytes a minute
    show_remaining(3600);
    EXPECT_EQ(field_text(field_left), "3600");
    EXPECT_EQ(field_text(field_time), "02.00");
    show_remaining(600);
    EXPECT_EQ(field_text(field_time), "00.33");
    baud = 9600;
    show_remaining(4294967295u);
    EXPECT_EQ(field_text(field_left, 3), "4294967295");
    EXPECT_EQ(field_text(field_time, 3), "74565.40");  // 4294967295 / 57600 minutes

    baud = 0;  // unknown speed: bytes left only
    show_field(field_time, "kept");
    show_remaining(1234);
    EXPECT_EQ(field_text(field_left), "1234");
    EXPECT_EQ(field_text(field_time), "kept");
}

// The rate needs whole seconds since start_time; a second boundary passing
// during the call would change them, so such a try is made again.
template <typename F>
void within_one_second(F f) {
    // The function may run several times, so it must set start_time afresh from the time it is
    // given; the checks after the loop see the last try.
    for (;;) {
        const std::time_t t0 = std::time(nullptr);
        f(uint32_t(t0));
        if (std::time(nullptr) == t0) return;
    }
}

// The rate is (b_crc position - start_offset) * 10 / seconds: 1200 * 10 / 5 = 2400, then (1700 -
// 500) * 10 / 4 = 3000.
TEST_F(Progress, RateFromTheLastCrcPosition) {
    transfer.file_size = 100000;
    put_le32(packets.b_crc + kPositionField, 1200);
    within_one_second([](uint32_t now) {
        transfer.start_time = now - 5;
        show_progress(1200);
    });
    EXPECT_EQ(field_text(field_rate), "2400 bps");

    // The b_crc's position counts, whatever position the call was given.
    transfer.start_offset = 500;
    put_le32(packets.b_crc + kPositionField, 1700);
    within_one_second([](uint32_t now) {
        transfer.start_time = now - 4;
        show_progress(60000);
    });
    EXPECT_EQ(field_text(field_rate), "3000 bps");

    // A b_crc left over from before this transfer's start.
    transfer.start_offset = 5000;
    // 1700 lies below the new start offset, and the unsigned difference would wrap to a huge rate;
    // it has to count as 0.
    within_one_second([](uint32_t now) {
        transfer.start_time = now - 4;
        show_progress(6000);
    });
    EXPECT_EQ(field_text(field_rate), "0 bps");
}

// A start_time of 0 stands for no start, and a start in the current second leaves 0 seconds to
// divide by; both leave the field untouched.
TEST_F(Progress, NoRateBeforeAStartOrInItsFirstSecond) {
    transfer.file_size = 100000;
    put_le32(packets.b_crc + kPositionField, 1200);
    show_field(field_rate, "kept");
    transfer.start_time = 0;
    show_progress(1200);
    EXPECT_EQ(field_text(field_rate), "kept");
    within_one_second([](uint32_t now) {
        transfer.start_time = now;
        show_progress(1200);
    });
    EXPECT_EQ(field_text(field_rate), "kept");
}

TEST_F(Progress, ErrorCountIsHighlighted) {
    show_error_count(7);
    EXPECT_EQ(field_text(field_errors), "7");
    // 60 is 0x3C, colour 12 on the same background 3.
    EXPECT_EQ(cell_attr(field_errors.row, field_errors.column), 60);
    EXPECT_EQ(status_target.attribute, 0x3F);
    show_error_count(-2);
    EXPECT_EQ(field_text(field_errors), "-2");
}

}  // namespace
}  // namespace mvtest
