/*
 * Checks a status screen that is drawn over the top 22 rows of an emulated text screen and later
 * taken away again. The fixture fills the screen with a pattern, parks the cursor and keeps a copy
 * of the bytes. The tests then draw, write fields and messages or read typed input, and compare
 * cells, colours and cursor with what is expected. Drawing saves what lies underneath and
 * restoring puts it back, so a test that draws ends by restoring. With console_mode set, the same
 * calls must leave video memory alone and use the DOS console instead.
 */
#include "screen/status_screen.h"

#include <cstring>

#include "platform/devices/keyboard.h"
#include "screen/bios_services.h"
#include "screen_fixture.h"
#include "support/status_layout.h"

namespace mvtest {
namespace {

TEST(ScreenTemplate, RowsAreTheLayoutByteForByte) {
    const auto want = mvtest::expected_box();
    // Row 0 of the table is an empty placeholder, so the row numbers 1 to 20 match the screen
    // rows.
    EXPECT_STREQ(screen_rows[0], "");
    for (int r = 1; r <= 20; ++r) {
        ASSERT_EQ(std::strlen(screen_rows[r]), 78u) << "row " << r;
        // The expected rows include the frame at columns 0 and 79. Taking 78 characters from index
        // 1 leaves columns 1 to 78, which is all that the template holds.
        EXPECT_EQ(std::string(screen_rows[r]), want[r].substr(1, 78)) << "row " << r;
    }
}

// Gives the tests a screen whose contents and cursor position are known, so that drawing and
// restoring can be judged byte by byte.
class StatusScreen : public MachineTest {
  protected:
    void SetUp() override {
        MachineTest::SetUp();
        fill_pattern();
        set_cursor(23, 17);
        // The copy has to come after the pattern is written, since the tests compare the restored
        // screen with it.
        before_ = screen_bytes();
    }
    std::vector<uint8_t> before_;
};

TEST_F(StatusScreen, DrawnOverTheTopRowsAndGivenBack) {
    settings.block_mode = 'q';
    settings.recovery = 0;
    settings.noise_level = 5;
    draw_status_screen();

    const auto want = mvtest::expected_box();
    // Rows 0 to 21 belong to the box; rows 22 to 24 are checked further down against the copy
    // taken before drawing.
    for (int r = 0; r <= 21; ++r)
        for (int c = 0; c < 80; ++c) {
            // The three ranges are the settings fields on row 17, with the end column excluded.
            // Columns 8 to 17 are ten cells, 36 to 38 are three and 64 to 69 are six. Their text
            // depends on the settings, so it is compared separately, but their attribute is
            // checked here.
            const bool setting = r == 17 && ((c >= 8 && c < 18) || (c >= 36 && c < 39) || (c >= 64 && c < 70));
            if (!setting) {
                ASSERT_EQ(cell_at(r, c).ch, uint8_t(want[size_t(r)][size_t(c)])) << r << "," << c;
            }
            ASSERT_EQ(cell_at(r, c).attr, setting ? kAttrSettings : kAttrTemplate) << r << "," << c;
        }
    EXPECT_EQ(row_text(17, 8, 10), "quick     ");
    EXPECT_EQ(row_text(17, 36, 3), "off");
    EXPECT_EQ(row_text(17, 64, 6), "medium");
    for (int r = 22; r < 25; ++r)
        for (int c = 0; c < 80; ++c) {
            // A cell takes two bytes, the character first and then the attribute. Row 22, column 0
            // is therefore at 22 * 80 * 2 = 3520.
            const size_t at = size_t(r * 80 + c) * 2;
            ASSERT_EQ(cell_at(r, c), (Cell{before_[at], before_[at + 1]}));
        }
    // The settings were drawn in their own attribute, yet the target must be left with the
    // template attribute for whatever is written next.
    EXPECT_EQ(status_target.attribute, kAttrTemplate);
    EXPECT_EQ(status_target.snow_check, 0);
    EXPECT_TRUE(std::equal(screen_save, screen_save + kScreenSaveSize, before_.begin()));

    // The run writes over it, moves the cursor ...
    show_field(field_message, "Transfer aborted");
    // Both the text and the cursor are disturbed before restoring, so the checks below cannot pass
    // just because nothing had changed.
    set_cursor(13, 30);
    restore_status_screen();
    EXPECT_EQ(screen_bytes(), before_);
    uint8_t row = 0, column = 0;
    get_cursor(row, column);
    EXPECT_EQ(row, 23);
    EXPECT_EQ(column, 17);
}

TEST_F(StatusScreen, SettingsFieldsFollowTheSettings) {
    struct Case {
        int8_t noise;
        const char* text;
    };
    // The cases sit on the edges of the ranges: below 0 is auto, 0 to 3 low, 4 to 6 medium and
    // from 7 on high. The texts are padded to the six columns of the field, so a shorter word
    // wipes out a longer one.
    const Case cases[] = {{-1, "auto  "}, {-128, "auto  "}, {0, "low   "}, {3, "low   "},
                          {4, "medium"},  {6, "medium"},    {7, "high  "}, {10, "high  "}};
    for (const Case& c : cases) {
        settings.noise_level = c.noise;
        settings.block_mode = 'c';
        settings.recovery = 1;
        draw_status_screen();
        EXPECT_EQ(row_text(17, 64, 6), c.text) << int(c.noise);
        EXPECT_EQ(row_text(17, 8, 10), "calculated");
        EXPECT_EQ(row_text(17, 36, 3), "on ");
        // Restoring inside the loop lets the next pass draw over the original screen again and not
        // over a box that is still standing.
        restore_status_screen();
    }
}

// Pairs a field descriptor with the place and width it must have, written out as numbers so that a
// changed descriptor is noticed.
struct FieldCase {
    const ScreenField* field;
    int row, column, width;
};

TEST_F(StatusScreen, EveryFieldAtItsPlaceLeftJustifiedAndPadded) {
    const FieldCase cases[] = {
        {&field_file, 7, 11, 12},     {&field_total, 7, 39, 7},   {&field_left, 7, 60, 7},   {&field_head, 7, 75, 2},
        {&field_percent, 9, 39, 2},   {&field_packet, 11, 2, 44}, {&field_block, 11, 60, 4}, {&field_errors, 11, 76, 2},
        {&field_message, 13, 2, 64},  {&field_time, 13, 69, 5},   {&field_rate, 15, 26, 19}, {&field_size, 17, 8, 10},
        {&field_recovery, 17, 36, 3}, {&field_noise, 17, 64, 6},
    };
    draw_status_screen();
    // Foreground 15 on background 3 gives the attribute that the cells are compared with below.
    // Without this call the fields would be written in the template attribute.
    set_colors(15, 3, status_target);
    for (const FieldCase& c : cases) {
        EXPECT_EQ(c.field->row, c.row);
        EXPECT_EQ(c.field->column, c.column);
        EXPECT_EQ(c.field->width, c.width);
        // The cell just right of the field is remembered before writing, to catch padding that
        // runs one column too far.
        const Cell after = cell_at(c.row, c.column + c.width);
        // The field is first filled with '#' over its full width. The short text that follows must
        // then blank what is left of it.
        show_field(*c.field, std::string(size_t(c.width), '#').c_str());
        show_field(*c.field, "7");
        EXPECT_EQ(row_text(c.row, c.column, c.width), "7" + std::string(size_t(c.width - 1), ' '));
        for (int i = 0; i < c.width; ++i) EXPECT_EQ(cell_at(c.row, c.column + i).attr, kAttrTransfer);
        EXPECT_EQ(cell_at(c.row, c.column + c.width), after) << "wrote past the field";
    }
    show_field(field_block, "64");
    EXPECT_EQ(row_text(11, 60, 4), "64  ");
    // A longer text is not cut: a three-digit error count reaches column 78.
    show_field(field_errors, "123");
    EXPECT_EQ(row_text(11, 76, 3), "123");
    restore_status_screen();
}

TEST_F(StatusScreen, FieldAttributeIsRestoredAndMessagesPickTheirAttribute) {
    draw_status_screen();
    set_colors(15, 3, status_target);
    show_field_attr(field_message, "Time-out", kAttrAlert);
    EXPECT_EQ(status_target.attribute, kAttrTransfer);
    EXPECT_EQ(cell_at(13, 2), (Cell{'T', kAttrAlert}));
    // Column 65 is the last one of the message field (2 + 64 - 1), so the padding must carry the
    // alert attribute as well as the text.
    EXPECT_EQ(cell_at(13, 65), (Cell{' ', kAttrAlert}));

    show_message(field_message, "Wait ready...", kAttrWait);
    EXPECT_EQ(cell_at(13, 2), (Cell{'W', kAttrWait}));
    EXPECT_EQ(status_target.attribute, kAttrTransfer);
    // An attribute of 0 selects the current attribute of the target, which is still the transfer
    // one set above.
    show_message(field_message, "Normal end", 0);
    EXPECT_EQ(cell_at(13, 2), (Cell{'N', kAttrTransfer}));
    EXPECT_EQ(row_text(13, 2, 12), "Normal end  ");
    restore_status_screen();
}

std::string console;
// The sink is a plain function with no state of its own, so it appends to a shared string that a
// test clears before use.
void capture_console(const uint8_t* bytes, size_t n) { console.append(reinterpret_cast<const char*>(bytes), n); }

TEST_F(StatusScreen, ConsoleModeDrawsNothingAndMessagesBecomeLines) {
    console_mode = 1;
    console.clear();
    pc::set_console_sink(capture_console);
    draw_status_screen();
    show_field(field_file, "A.TXT");
    show_field_attr(field_errors, "3", kAttrAlert);
    // Only show_message produces console output, one line ending in CR LF. The two field calls
    // above print nothing, and the attribute of the message has no effect on its line.
    show_message(field_message, "Normal end", 0);
    show_message(field_message, "Time-out", kAttrAlert);
    restore_status_screen();
    EXPECT_EQ(screen_bytes(), before_);
    EXPECT_EQ(console, "Normal end\r\nTime-out\r\n");
    pc::set_console_sink(nullptr);
}

TEST_F(StatusScreen, ConsoleInputIsADosLineWithoutItsCarriageReturn) {
    console_mode = 1;
    console.clear();
    pc::set_console_sink(capture_console);
    install_scripted_keys();
    // DOS takes at most length - 1 characters before the carriage return.
    scripted_keys().type("abcdefghij\r");
    // DOS buffered input puts the maximum in byte 0, the count in byte 1 and the text from byte 2
    // on, so a length of 8 needs 10 bytes. Of the ten letters typed, seven are kept, which leaves
    // the eighth place for the carriage return.
    char buffer[8 + 2];
    std::memset(buffer, 0x55, sizeof buffer);
    char* text = screen_input(13, 11, buffer, 8);
    EXPECT_EQ(text, buffer + 2);
    EXPECT_EQ(std::string(text), "abcdefg");
    EXPECT_EQ(uint8_t(buffer[0]), 8);
    EXPECT_EQ(uint8_t(buffer[1]), 7);
    EXPECT_EQ(console, "abcdefg\r");  // DOS echoes the line and its carriage return
    EXPECT_EQ(screen_bytes(), before_);

    scripted_keys().type("\r");
    EXPECT_EQ(std::string(screen_input(13, 11, buffer, 8)), "");
    pc::set_console_sink(nullptr);
}

TEST_F(StatusScreen, ScreenInputTakesAtMostLengthKeysAndEditsWithBackspace) {
    install_scripted_keys();
    draw_status_screen();
    set_colors(7, 1, status_target);

    // Backspace at the start is ignored; the 51st printable key too.
    scripted_keys().keys.push_back(8);
    scripted_keys().type(std::string(50, 'a') + "Z\r");
    char buffer[51 + 8];
    // The filler is not zero, so a missing terminator would show up as extra characters in the
    // returned text.
    std::memset(buffer, 0x55, sizeof buffer);
    char* text = screen_input(13, 11, buffer, 50);
    EXPECT_EQ(text, buffer);
    EXPECT_EQ(std::string(text), std::string(50, 'a'));
    // The 51st column, 61, is still blank: the refused 'Z' must not be echoed either.
    EXPECT_EQ(row_text(13, 11, 51), std::string(50, 'a') + " ");
    EXPECT_EQ(cell_at(13, 11).attr, kAttrPrompt);

    // Erasing blanks the cell on the screen; the carriage return stays out.
    scripted_keys().type("abc\b\bx\r");
    text = screen_input(13, 11, buffer, 50);
    // Two backspaces remove 'c' and 'b', and 'x' then takes the place of 'b'. The cell of 'c' at
    // column 13 stays blank.
    EXPECT_EQ(std::string(text), "ax");
    EXPECT_EQ(row_text(13, 11, 4), "ax a");  // the old 'a' at column 14 was never under the typed text
    uint8_t row = 0, column = 0;
    get_cursor(row, column);
    EXPECT_EQ(row, 13);
    // The cursor stands right after the two remaining characters, 11 + 2.
    EXPECT_EQ(column, 13);
    restore_status_screen();
}

TEST_F(StatusScreen, ScreenInputFromTheMachinesKeyboard) {
    draw_status_screen();
    // No scripted keys are installed here, so the input comes by way of the emulated keyboard. The
    // backspace takes back the 'm' and the next one replaces it.
    pc::keyboard_type("nam\bme.txt\r");
    char buffer[61];
    EXPECT_EQ(std::string(screen_input(13, 11, buffer, 60)), "name.txt");
    EXPECT_EQ(row_text(13, 11, 9), "name.txt ");
    restore_status_screen();
}

TEST_F(StatusScreen, ScreenInputEndsWhenTheKeyboardIsGone) {
    install_scripted_keys();
    draw_status_screen();
    scripted_keys().type("ab");
    // There is no carriage return in the script. Closing the input has to end the wait, and what
    // was typed so far is still returned.
    pc::set_input_closed(true);
    char buffer[16];
    EXPECT_EQ(std::string(screen_input(13, 11, buffer, 10)), "ab");
    pc::set_input_closed(false);
    restore_status_screen();
}

}  // namespace
}  // namespace mvtest
