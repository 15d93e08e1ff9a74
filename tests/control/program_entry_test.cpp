#include <filesystem>
#include <string>
#include <vector>

#include "control/entry.h"
#include "control/file_list.h"
#include "control_fixture.h"
#include "expected_texts.h"
#include "resident/scroll.h"
#include "serial/serial.h"
#include "settings/settings.h"

namespace {

using mvtest::ControlTest;
using mvtest::dos_console;
using namespace std::string_literals;

class ProgramEntryTest : public ControlTest {
  protected:
    void SetUp() override {
        ControlTest::SetUp();
        dos_console().install();
    }
    // Undoes SetUp in reverse order, so the console goes before the base fixture takes down what
    // lies beneath it.
    void TearDown() override {
        dos_console().remove();
        ControlTest::TearDown();
    }
    // Runs the program with these words (the program name first) and answers.
    int run(std::vector<std::string> words, std::vector<std::string> answers = {}) {
        // Kept in a member because argv points into these strings and the program lower-cases the
        // option word in place, which a test reads back through args[1].
        args = std::move(words);
        args.insert(args.begin(), "molvane");
        for (auto& a : answers) dos_console().answers.push_back(a);
        // The pointers are taken only once the vector is complete, since the insert above moves
        // its strings. The closing null is left out of the count, as for a normal main.
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        return program_main(int(argv.size() - 1), argv.data());
    }
    const std::string& out() { return dos_console().output; }
    std::vector<std::string> args;
};

TEST_F(ProgramEntryTest, NewUserGetsUsageAndPromptsForAReceive) {
    EXPECT_EQ(run({}, {"2", "2"}), 1);  // the stand-in run counts one failure
    EXPECT_EQ(out(),
              mvtest::kUsage + std::string(mvtest::kPortPrompt) + "_\b2\r" + mvtest::kDirectionPrompt + "_\b2\r");
    // The prompt offers COM numbers from 1, so the answer 2 is stored as index 1.
    EXPECT_EQ(+settings.port_index, 1);
    EXPECT_EQ(uart_ports.data, 0x2F8);
    EXPECT_EQ(irq_vector, 11);
    EXPECT_EQ(transmit, 0);
    EXPECT_EQ(foreground_run, 1);
    EXPECT_STREQ(port_label, "RX: COM2 Unknown bps");
    // The program name counts as an argument, so a bare start gives 1.
    EXPECT_EQ(arg_count, 1);
}

TEST_F(ProgramEntryTest, PromptsForAFileToSend) {
    std::filesystem::create_directory(dir / "OUT");
    write_file("OUT/REPORT.ZIP", "z");
    EXPECT_EQ(run({}, {"4", "3", "OUT\\REPORT.ZIP"}), 1);
    // The tail measured here is the name prompt, 58 underscores, 58 backspaces, the 14 characters
    // of the name and a carriage return, which makes 2 * 58 + 15 after the prompt.
    EXPECT_EQ(out().substr(out().size() - std::string(mvtest::kNamePrompt).size() - 2 * 58 - 15),
              mvtest::kNamePrompt + std::string(58, '_') + std::string(58, '\b') + "OUT\\REPORT.ZIP\r");
    EXPECT_STREQ(typed_name, "OUT\\REPORT.ZIP");
    EXPECT_EQ(transmit, 1);
    EXPECT_EQ(+settings.port_index, 3);
    EXPECT_EQ(foreground_run, 1);
}

TEST_F(ProgramEntryTest, TypedNameIsHeldToItsFieldLength) {
    std::string long_name(80, 'N');
    // The file is created under the shortened name, because the 80 characters typed below are cut
    // to the 58 the field holds.
    write_file(std::string(58, 'N'), "n");
    EXPECT_EQ(run({}, {"1", "3", long_name}), 1);
    EXPECT_EQ(std::string(typed_name), std::string(58, 'N'));
}

TEST_F(ProgramEntryTest, AutoSendNeedsNoName) {
    // The second answer picks the direction: 1 sends without asking for a name, 2 receives, and 3
    // goes on to ask for a file.
    EXPECT_EQ(run({}, {"1", "1"}), 1);
    EXPECT_EQ(transmit, 1);
    EXPECT_STREQ(typed_name, "");
    EXPECT_EQ(+settings.port_index, 0);
}

TEST_F(ProgramEntryTest, AnswersNotOfferedEndWithStatusOne) {
    // The scripts fail at successive prompts: first a port that is missing, empty or outside 1 to
    // 4, then a direction that is missing, empty or outside 1 to 3, and last a file name that is
    // missing or empty.
    const std::vector<std::vector<std::string>> scripts = {
        {}, {""}, {"0"}, {"5"}, {"x"}, {"2"}, {"2", ""}, {"2", "4"}, {"2", "0"}, {"2", "3"}, {"2", "3", ""},
    };
    for (const auto& answers : scripts) {
        SCOPED_TRACE(testing::PrintToString(answers));
        restart();
        dos_console().output.clear();
        dos_console().answers.clear();
        EXPECT_EQ(run({}, answers), 1);
        EXPECT_EQ(foreground_run, 0);
        EXPECT_EQ(out().find(mvtest::kUsage), 0u);
    }
}

TEST_F(ProgramEntryTest, SettingsFileWithoutArgumentsReceivesWithItsSettings) {
    Settings file = kDefaultSettings;
    file.port_index = 1;
    file.speed_code = 4800;
    file.extra_delay = 2;
    write_file("tavlin.cfg", std::string(reinterpret_cast<const char*>(&file), sizeof file));
    EXPECT_EQ(run({}), 1);
    EXPECT_EQ(out(), "") << "no usage and no prompts";
    EXPECT_EQ(settings_loaded, 1);
    EXPECT_EQ(transmit, 0);
    EXPECT_EQ(+settings.speed_code, 0xC0);
    // The file's delay of 2 is already in the table: (1 + 2) * 18 = 54.
    EXPECT_EQ(timeout_table[1], 54);
    EXPECT_EQ(uart_ports.data, 0x2F8) << "the file's port is the port driven";
    EXPECT_EQ(irq_vector, 11);
    EXPECT_STREQ(port_label, "RX: COM2 4800bps");
    EXPECT_EQ(foreground_run, 1);
}

TEST_F(ProgramEntryTest, FilePortGivesWayToPAndToTheCom3Override) {
    Settings file = kDefaultSettings;
    // COM3 normally sits at 0x3E8 with vector 12. The record gives it a different base and vector,
    // so the checks can tell the override from the standard values.
    file.port_index = 2;
    file.cfg_port_base = 0x2E8;
    file.cfg_irq_vector = 11;
    write_file("tavlin.cfg", std::string(reinterpret_cast<const char*>(&file), sizeof file));
    run({"/rx"});
    EXPECT_EQ(uart_ports.data, 0x2E8);
    EXPECT_EQ(irq_vector, 11);
    EXPECT_EQ(+settings.port_index, 2);

    restart();
    run({"/p=2"});
    EXPECT_EQ(uart_ports.data, 0x2F8);
    EXPECT_EQ(+settings.port_index, 1);
}

TEST_F(ProgramEntryTest, WhenTheUsageIsShown) {
    // Sending with /old shows the usage unless /multi or a file name comes with it. A question
    // mark in the option word shows it as well.
    struct {
        std::vector<std::string> words;
        bool usage;
    } cases[] = {
        {{"/tx/old"}, true}, {{"/tx/old/multi"}, false}, {{"/tx/old", "FILE.TXT"}, false},
        {{"/tx"}, false},    {{"/rx/old"}, false},       {{"/p=2?"}, true},
    };
    write_file("FILE.TXT", "f");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words[0]);
        restart();
        dos_console().output.clear();
        dos_console().answers.clear();
        // The answers are queued for every case, but only those that show the usage go on to
        // prompt for them.
        run(c.words, {"3", "2"});
        EXPECT_EQ(out().find(mvtest::kUsage) == 0, c.usage) << out();
        EXPECT_EQ(foreground_run, 1);
        if (c.usage) {
            // "/p=2?" alone would leave index 1; the answer 3 is applied later and gives 2.
            EXPECT_EQ(+settings.port_index, 2) << "the prompts' command applies after the word's";
        }
    }
}

TEST_F(ProgramEntryTest, OptionWordIsLowerCasedButTsrOnlyInLowerCase) {
    EXPECT_EQ(run({"/P=2/TX/TSR"}), 1);
    EXPECT_EQ(args[1], "/p=2/tx/tsr");
    // The word ends up in lower case, yet a /TSR typed in capitals is not taken as a request to
    // stay resident, and the transfer runs in the foreground.
    EXPECT_EQ(stay_resident, 0);
    EXPECT_EQ(foreground_run, 1);
    EXPECT_EQ(+settings.port_index, 1);
    EXPECT_EQ(transmit, 1);
}

TEST_F(ProgramEntryTest, TsrShowsTheBannerAndIgnoresFileWords) {
    EXPECT_EQ(run({"/tsr", "A.TXT", "B.TXT"}), 1);
    EXPECT_EQ(out(), mvtest::kBanner);
    EXPECT_EQ(stay_resident, 1);
    EXPECT_EQ(name_count, 0);
    EXPECT_EQ(foreground_run, 0);
}

TEST_F(ProgramEntryTest, TsrWithQuestionMarkShowsUsageOnly) {
    // The two answers are there only to be left over: a prompt would consume one and change the
    // count checked below.
    EXPECT_EQ(run({"/tsr?"}, {"2", "2"}), 1);
    EXPECT_EQ(out(), mvtest::kUsage);
    EXPECT_EQ(dos_console().answers.size(), 2u) << "no prompt was asked";
}

TEST_F(ProgramEntryTest, QuitWithNothingResident) {
    EXPECT_EQ(run({"/quit/p=2"}), 1);
    EXPECT_EQ(quit_request, 1);
    EXPECT_EQ(+settings.port_index, 0);
    EXPECT_EQ(foreground_run, 0);
}

TEST_F(ProgramEntryTest, FileWordsFillTheList) {
    write_file("A.TXT", "a");
    // new.bin is never created, so a name given for receiving is listed without having to exist.
    EXPECT_EQ(run({"/rx", "A.TXT", "new.bin"}), 1);
    ASSERT_EQ(name_count, 2);
    EXPECT_STREQ(name_list[0], "A.TXT");
    EXPECT_STREQ(name_list[1], "new.bin");
    EXPECT_EQ(arg_count, 4);
}

TEST_F(ProgramEntryTest, ScrollLineSitsOnRowTwentyColumnTwo) {
    for (uint16_t columns : {80, 40}) {
        SCOPED_TRACE(columns);
        pc::poke16(pc::kBiosSeg, pc::kBdaColumns, columns);
        run({"/rx"});
        // A text cell takes two bytes, so row 20, column 2 lies at 20 * columns * 2 + 2 * 2. That
        // is 3204 for 80 columns and 1604 for 40.
        EXPECT_EQ(scroll_line.scroll_cells.off, columns * 40 + 4);
        EXPECT_EQ(scroll_line.scroll_cells.seg, 0xB800);
    }
}

}  // namespace
