// Program entry with a copy of the program resident below it in DOS memory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/control_fixture.h"
#include "control/entry.h"
#include "control/transfer_run.h"
#include "platform/dos/dos.h"
#include "resident/resident.h"
#include "resident/scroll.h"
#include "settings/settings.h"

namespace {

using mvtest::dos_console;

class ResidentEntryTest : public mvtest::ControlTest {
  protected:
    void SetUp() override {
        ControlTest::SetUp();
        dos_console().install();
    }
    void TearDown() override {
        dos_console().remove();
        ControlTest::TearDown();
    }
    // A copy that went resident earlier: its blocks, its data with the signature.
    uint16_t place_resident_copy(uint16_t failed) {
        pc::dos::ProgramLoad load;
        load.stack_paragraphs = kDataParagraphs;
        uint16_t psp = pc::dos::load_program(load);
        pc::Regs r;
        r.ax = 0x4A00;
        r.es = psp;
        r.bx = 691;
        pc::int86(0x21, r);
        EXPECT_FALSE(r.carry());
        data = uint16_t(psp + kDataParagraphs);
        pc::copy_in(pc::far(data, kSignatureOff), resident_signature, sizeof resident_signature);
        poke_word(data, kRemovalFailedOff, failed);
        return psp;
    }
    int run(std::vector<std::string> words) {
        EXPECT_TRUE(start_program_image("", nullptr));
        words.insert(words.begin(), "molvane");
        std::vector<char*> argv;
        for (auto& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        testing::internal::CaptureStdout();
        int status = program_main(int(argv.size() - 1), argv.data());
        printed = testing::internal::GetCapturedStdout();
        return status;
    }
    uint16_t data = 0;
    std::string printed;
};

TEST_F(ResidentEntryTest, AnyStartBesideAResidentCopyIsRefused) {
    struct Case {
        std::vector<std::string> words;
        uint16_t failed;
        const char* printed;
        const char* console;
    } cases[] = {
        {{"/p=1/rx"}, 0, "Already resident\r\n", ""},
        {{"/tsr"}, 0, "Already resident\r\n", ""},
        {{"/quit"}, 0, "", "Hot ctrl-ins and comand /quit\r\n"},
        {{"/p=1/rx"}, 1, "Already resident\r\n", ""},  // and the copy answers its hot keys again
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words[0] + " removal_failed " + std::to_string(c.failed));
        dos_console().output.clear();
        // A fresh machine: the arena as DOS starts it.
        pc::MachineConfig cfg;
        cfg.clock = pc::ClockKind::virtual_clock;
        cfg.bell = false;
        pc::boot(cfg);
        latch.map(0x3F8);
        dos_console().install();
        restart();
        place_resident_copy(c.failed);
        int ran = 0;
        static int* ran_at = nullptr;
        ran_at = &ran;
        foreground_transfer = [] { ++*ran_at; };
        EXPECT_EQ(run(c.words), 1);
        EXPECT_EQ(printed, c.printed);
        EXPECT_EQ(dos_console().output.find("ORBEN"), std::string::npos) << "no banner";
        if (*c.console) {
            EXPECT_EQ(dos_console().output, c.console);
        }
        EXPECT_EQ(ran, 0);
        EXPECT_EQ(peek_word(data, kRemovalFailedOff), 0);
        EXPECT_EQ(stay_resident, c.words[0] == "/tsr" ? 1 : 0);
    }
}

TEST_F(ResidentEntryTest, WithoutACopyTsrStaysResidentAndEndsWithTheProgramItRuns) {
    // The words after the option word are the program; its status is the run's.
    struct Case {
        std::vector<std::string> words;
        int status;
    } cases[] = {
        {{"/tsr", "sh", "-c", "exit 0"}, 0},
        {{"/tsr", "sh", "-c", "exit 7"}, 7},
        {{"/tsr", "sh", "-c", "kill -TERM $$"}, 128 + 15},
        {{"/tsr", "no-such-program-here"}, 127},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words.back());
        // A fresh machine each time, on the host clock: the child runs in real time.
        dos_console().remove();
        pc::MachineConfig cfg;
        cfg.bell = false;
        pc::boot(cfg);
        latch.map(0x3F8);
        restart();
        dos_console().install();
        EXPECT_EQ(run(c.words), c.status);
        EXPECT_NE(dos_console().output.find("Hots:"), std::string::npos);
        // It went resident: the hot-key handler is on int 09h, the timer hooked.
        EXPECT_TRUE(pc::handler_at(pc::get_vector(0x09)) == on_key_interrupt);
        EXPECT_EQ(scroll_line.timer_hooked, 1);
    }
}

}  // namespace
