// Whole pop-up runs over the interrupted program's screen, and removal by
// "/quit" at the command line: with the vectors still the copy's own, and
// after another program took over interrupt 09h.
#include <vector>

#include "control/transfer_run.h"
#include "dos_client/dos_client.h"
#include "resident/resident_fixture.h"

namespace mvtest {
namespace {

constexpr uint8_t kNumbers[5] = {0x28, 0x09, 0x13, 0x10, 0x08};

struct VectorSet {
    pc::FarPtr v[5];
    static VectorSet now() {
        VectorSet s;
        for (int i = 0; i < 5; ++i) s.v[i] = pc::get_vector(kNumbers[i]);
        return s;
    }
};

std::vector<uint8_t> screen() {
    const uint8_t* p = pc::mem(pc::far(0xB800, 0));
    return std::vector<uint8_t>(p, p + 80 * 25 * 2);
}

void command_line(const char* typed) {
    pc::keyboard_press(pc::scan::insert, kCtrl);
    pc::keyboard_type(typed);
}

uint16_t owner_of(uint16_t segment) { return pc::peek16(uint16_t(segment - 1), kMcbOwnerOff); }

// Another program hooks int 09h after the resident copy and chains to it.
pc::FarPtr foreign_previous{};
void foreign_keyboard(pc::Regs& r) { pc::call_handler(foreign_previous, r); }

class RemovalTest : public ResidentTest {
  protected:
    void SetUp() override {
        ResidentTest::SetUp();
        // The interrupted program's screen, for the pop-up to draw over and give back.
        for (int i = 0; i < 80 * 25; ++i) pc::poke16(0xB800, uint16_t(2 * i), uint16_t(0x0700 | ('a' + i % 26)));
    }
    int whole_run_session(std::function<int()> session) {
        return resident_session([session] {
            popup_body = transfer_run;
            return session();
        });
    }
};

TEST_F(RemovalTest, QuitWithItsOwnVectorsPutsAllFiveBackAndFreesBothBlocks) {
    const VectorSet before = VectorSet::now();
    const std::vector<uint8_t> their_screen = screen();
    uint16_t psp = 0, env = 0;
    VectorSet after{};
    std::vector<uint8_t> screen_after;
    whole_run_session([&] {
        psp = program_psp;
        env = pc::peek16(psp, kPspEnvironmentOff);
        command_line("/quit\r");
        busy_ticks(60);
        after = VectorSet::now();
        screen_after = screen();
        return 0;
    });
    for (int i = 0; i < 5; ++i) EXPECT_EQ(after.v[i], before.v[i]) << int(kNumbers[i]);
    EXPECT_EQ(owner_of(psp), 0);
    EXPECT_EQ(owner_of(env), 0);
    EXPECT_EQ(scroll_line.timer_hooked, 0);
    EXPECT_EQ(screen_after, their_screen);
    std::vector<pc::dos::MemoryBlock> blocks;
    EXPECT_TRUE(pc::dos::walk_arena(blocks));
}

TEST_F(RemovalTest, CommandLineRunChangesSettingsAndGivesTheScreenBackWithTheTimerKept) {
    const std::vector<uint8_t> their_screen = screen();
    std::vector<uint8_t> screen_after;
    uint32_t ticks_during = 0;
    int16_t port = -1;
    whole_run_session([&] {
        const uint32_t start = pc::bios_ticks();
        command_line("/p=2/b=2400\r");
        busy_ticks(80);
        ticks_during = pc::bios_ticks() - start;
        screen_after = screen();
        port = settings.port_index;
        return 0;
    });
    EXPECT_EQ(port, 1);  // COM2 for the pop-ups that follow
    EXPECT_EQ(screen_after, their_screen);
    EXPECT_EQ(scroll_line.timer_hooked, 1);
    EXPECT_TRUE(vectors_still_ours());
    EXPECT_GE(ticks_during, 80u);
    EXPECT_EQ(quit_request, 0);
}

TEST_F(RemovalTest, QuitAfterAForeignKeyboardHookTurnsInertUntilALaterStartRevivesIt) {
    uint16_t psp = 0, env = 0;
    VectorSet hooked{}, after{};
    uint16_t failed_after = 0, quit_after = 0xFFFF;
    uint16_t passed_on = 0;
    int popups_inert = -1;
    int16_t later = -1;
    uint16_t failed_revived = 0xFFFF;
    int popups_revived = -1;
    static int whole_runs = 0;
    whole_runs = 0;
    whole_run_session([&] {
        psp = program_psp;
        env = pc::peek16(psp, kPspEnvironmentOff);
        popup_body = [] {
            ++whole_runs;
            transfer_run();
        };
        foreign_previous = pc::get_vector(0x09);
        pc::set_vector(0x09, pc::register_handler(foreign_keyboard, 0x7200));
        hooked = VectorSet::now();

        command_line("/quit\r");
        busy_ticks(60);
        after = VectorSet::now();
        failed_after = removal_failed();
        quit_after = quit_request;

        // Inert: the hot key goes on to the interrupted program and nothing pops up.
        popups_inert = whole_runs;
        pc::keyboard_press(pc::scan::page_down, kCtrl);
        busy_ticks(10);
        pc::Regs r;
        r.ax = 0x0100;
        pc::int86(0x16, r);
        if (!r.zero()) {
            r.ax = 0;
            pc::int86(0x16, r);
            passed_on = r.ax;
        }
        popups_inert = whole_runs - popups_inert;

        // A later start finds the copy with its removal failed and clears the flag.
        const uint16_t resident_psp = program_psp, resident_data = program_ss;
        pc::dos::ProgramLoad load;
        load.stack_paragraphs = kDataParagraphs;
        uint16_t later_psp = pc::dos::load_program(load);
        later = find_resident_copy_of("MOLVANE", later_psp, uint16_t(later_psp + kDataParagraphs));
        failed_revived = peek_word(resident_data, kRemovalFailedOff);
        EXPECT_EQ(program_psp, resident_psp);

        // Its hot keys work again.
        const int runs_before = whole_runs;
        command_line("\r");
        busy_ticks(60);
        popups_revived = whole_runs - runs_before;
        return 0;
    });
    for (int i = 0; i < 5; ++i) EXPECT_EQ(after.v[i], hooked.v[i]) << int(kNumbers[i]);
    EXPECT_EQ(failed_after, 1);
    EXPECT_EQ(quit_after, 0);
    EXPECT_EQ(owner_of(psp), psp);
    EXPECT_EQ(owner_of(env), psp);
    EXPECT_EQ(popups_inert, 0);
    EXPECT_EQ(passed_on, 0x7600);  // Ctrl-PgDn as the BIOS gives it
    EXPECT_EQ(later, 2);
    EXPECT_EQ(failed_revived, 0);
    EXPECT_EQ(popups_revived, 1);
}

}  // namespace
}  // namespace mvtest
