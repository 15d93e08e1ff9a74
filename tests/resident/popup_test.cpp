// The resident copy on the virtual clock: hot-key rules, when a pop-up may
// start, what a pop-up leaves as it found it.
#include "dos_client/dos_client.h"
#include "platform/bios/bios.h"
#include "resident/resident_fixture.h"

namespace mvtest {
namespace {

// Takes the next key word without ever waiting. Function 01h shows through the zero flag whether a
// key is buffered, and only then does function 00h, which would otherwise block, remove it. The
// result has the scan code in the high byte and the character in the low byte; 0 means the buffer
// was empty.
uint16_t bios_key_word() {
    pc::Regs r;
    r.ax = 0x0100;
    pc::int86(0x16, r);
    if (r.zero()) return 0;
    r.ax = 0x0000;
    pc::int86(0x16, r);
    return r.ax;
}

TEST_F(ResidentTest, HotKeysNeedCtrlAndOtherShiftsDoNotMatter) {
    // With popups at 1 the key must be swallowed, so passed_on is 0. With popups at 0 the key must
    // reach the interrupted program as an ordinary BIOS key word, for example 0x4900 for PgUp:
    // scan code 49h, no character.
    struct Case {
        const char* what;
        uint8_t scan, mods;
        uint8_t popups;
        uint16_t passed_on;  // the key word the interrupted program gets, 0 none
    } cases[] = {
        {"Ctrl-PgUp", pc::scan::page_up, kCtrl, 1, 0},
        {"Ctrl-PgDn", pc::scan::page_down, kCtrl, 1, 0},
        {"Ctrl-Ins", pc::scan::insert, kCtrl, 1, 0},
        {"Ctrl-Shift-PgDn", pc::scan::page_down, kCtrl | pc::kModShift, 1, 0},
        {"Ctrl-Alt-Ins", pc::scan::insert, kCtrl | pc::kModAlt, 1, 0},
        // PgUp is keypad 9: with Alt held the BIOS composes character 9 from it.
        {"Alt-PgUp", pc::scan::page_up, pc::kModAlt, 0, 0x0009},
        {"PgUp alone", pc::scan::page_up, 0, 0, 0x4900},
        {"Ctrl-Home", pc::scan::home, kCtrl, 0, 0x7700},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Boots a new machine for each row, so the vectors of the previous row's resident copy are
        // gone and seen counts from 0 again.
        SetUp();
        // 0xFFFF matches no row of the table, so a session that never ran fails the check on got.
        uint16_t got = 0xFFFF;
        resident_session([&] {
            pc::keyboard_press(c.scan, c.mods);
            // The key and timer interrupts are delivered inside this loop, so a pop-up starts and
            // ends here, before the key buffer is looked at.
            busy_ticks(4);
            got = bios_key_word();
            return 0;
        });
        EXPECT_EQ(seen.popups, c.popups);
        if (c.popups) {
            EXPECT_EQ(seen.code, c.scan);
        }
        EXPECT_EQ(got, c.passed_on);
        EXPECT_EQ(popup_request, 0);
    }
}

// A hot key pressed during a busy call may only leave a request. The disk and video cases go
// through interrupts 13h and 10h, the DOS case through the InDOS byte, and all three use the same
// slow routine, so the same checks on timing hold for each.
TEST_F(ResidentTest, RequestWaitsWhileDosOrABiosCallIsBusyAndATickTakesItThen) {
    // Each way the interrupted program can be busy for 10 ticks, with the hot key in the middle.
    enum Busy { disk, video, dos };
    for (Busy busy : {disk, video, dos}) {
        SCOPED_TRACE(int(busy));
        SetUp();
        // These are static because slow_bios is registered as a plain function and can capture
        // nothing; for the same reason it reaches the fixture through current. Each call of
        // slow_bios assigns all three.
        static uint32_t busy_until = 0;
        static uint16_t request_at_end = 0;
        static int popups_at_end = -1;
        auto slow_bios = [](pc::Regs& r) {
            pc::sti();  // a BIOS that waits for its device lets the timer run
            busy_ticks(10);
            // Sampled at the end of the busy time: the request must be noted by now, but no pop-up
            // may have started.
            request_at_end = popup_request;
            popups_at_end = current->seen.popups;
            busy_until = pc::bios_ticks();
            r.set_carry(true);  // the BIOS's own result for its caller
        };
        // Both handlers must be in place before the copy goes resident, so that its own hooks find
        // them as the previous handlers and call them.
        pc::set_vector(0x13, pc::register_handler(slow_bios, 0x7000));
        pc::set_vector(0x10, pc::register_handler(slow_bios, 0x7000));
        bool carry = false;
        resident_session([&] {
            pc::keyboard_press(pc::scan::page_up, kCtrl);
            pc::Regs r;
            if (busy == disk) {
                pc::int86(0x13, r);
                carry = r.carry();
            } else if (busy == video) {
                pc::int86(0x10, r);
                carry = r.carry();
            } else {
                // No interrupt is hooked for this case, so the byte is set by hand and the slow
                // routine called directly. It must be 0 again before the ticks below, because the
                // timer path waits for that.
                pc::poke8(kDosDataSeg, kDosInDosOff, 1);  // inside a DOS call that does not wait for a key
                slow_bios(r);
                pc::poke8(kDosDataSeg, kDosInDosOff, 0);
            }
            // Leaves time for the tick that takes the request; the pop-up runs inside this loop.
            busy_ticks(3);
            return 0;
        });
        EXPECT_EQ(request_at_end, 1);
        EXPECT_EQ(popups_at_end, 0);
        EXPECT_EQ(seen.popups, 1);
        // If the busy call ended at tick 110, the pop-up must have started at tick 111: not within
        // the same tick and not a tick later.
        EXPECT_GT(seen.tick, busy_until);
        EXPECT_LE(seen.tick, busy_until + 1);  // the first tick after
        EXPECT_EQ(seen.indos, 0);
        // slow_bios sets carry in both BIOS cases, so the opposite expectations here and below
        // come from the two hooks alone.
        if (busy == disk) {
            EXPECT_TRUE(carry) << "the disk BIOS's flags reach the caller";
        }
        if (busy == video) {
            EXPECT_FALSE(carry) << "the video call returns with the caller's own flags";
        }
        EXPECT_EQ(in_disk_bios, 0);
        EXPECT_EQ(in_video_bios, 0);
    }
}

TEST_F(ResidentTest, WhileDosWaitsForAKeyThePopUpStartsFromTheIdleCall) {
    char line[16] = {};
    uint8_t typed = 0;
    // The line is typed from inside the pop-up. Nothing else types it, so the DOS input below can
    // finish only if the pop-up started while DOS was waiting.
    body = [] { pc::keyboard_type("ok\r"); };
    resident_session([&] {
        pc::keyboard_press(pc::scan::page_down, kCtrl);
        typed = dos_line_input(sizeof line, line);
        return 0;
    });
    EXPECT_EQ(seen.popups, 1);
    EXPECT_EQ(seen.code, pc::scan::page_down);
    EXPECT_NE(seen.indos, 0) << "started inside DOS's wait: the timer path would have waited for InDOS 0";
    EXPECT_EQ(std::string(line, typed), "ok");
}

// Gives the interrupted program a stack, DTA, break state and three vectors that differ from the
// resident copy's, so a value that was not switched, or not put back, shows up as a mismatch. The
// seen fields hold the view from inside the pop-up, the local variables the view after it.
TEST_F(ResidentTest, PopUpRunsOnItsOwnStackDtaAndPspAndPutsTheirsBack) {
    // Does nothing when called; only its address matters, as a value to recognise in the vectors.
    void (*theirs)(pc::Regs&) = [](pc::Regs&) {};
    const pc::FarPtr their_handler = pc::register_handler(theirs, 0x7100);
    const pc::StackRegs their_stack{0x6000, 0x0400};
    const pc::FarPtr their_dta = pc::far(0x6000, 0x0080);
    pc::StackRegs stack_after{}, stack_during_idle{};
    pc::FarPtr dta_after{}, v23{}, v24{}, v1b{};
    uint8_t break_after = 0;
    uint16_t psp_after = 0, their_psp = 0;
    resident_session([&] {
        // The interrupted program's own context.
        their_psp = pc::dos::current_psp();
        dos_set_dta(their_dta);
        // Break checking is on here, so the 0 seen inside the pop-up and the 1 read afterwards are
        // both real changes.
        dos_set_break_state(1);
        for (uint8_t n : {0x23, 0x24, 0x1B}) dos_set_vector(n, their_handler);
        pc::set_stack_regs(their_stack);
        pc::keyboard_press(pc::scan::page_up, kCtrl);
        // The whole pop-up runs within these ticks; everything read below is what it left behind.
        busy_ticks(4);
        stack_after = pc::stack_regs();
        dta_after = dos_get_dta();
        break_after = dos_get_break_state();
        v23 = pc::get_vector(0x23);
        v24 = pc::get_vector(0x24);
        v1b = pc::get_vector(0x1B);
        psp_after = pc::dos::current_psp();
        return 0;
    });
    (void)stack_during_idle;
    ASSERT_EQ(seen.popups, 1);
    EXPECT_EQ(seen.stack.ss, program_ss);
    EXPECT_EQ(seen.stack.sp, popup_stack_top);
    EXPECT_TRUE(seen.interrupts);
    EXPECT_EQ(seen.dta, own_dta);
    EXPECT_EQ(seen.psp, program_psp);
    EXPECT_EQ(seen.break_state, 0);
    EXPECT_EQ(seen.v23, resident_handler(on_break));
    EXPECT_EQ(seen.v1b, resident_handler(on_break));
    EXPECT_EQ(seen.v24, resident_handler(on_critical_error));

    EXPECT_EQ(stack_after.ss, their_stack.ss);
    EXPECT_EQ(stack_after.sp, their_stack.sp);
    EXPECT_EQ(dta_after, their_dta);
    EXPECT_EQ(break_after, 1);
    EXPECT_EQ(v23, their_handler);
    EXPECT_EQ(v24, their_handler);
    EXPECT_EQ(v1b, their_handler);
    EXPECT_EQ(psp_after, their_psp);
    EXPECT_EQ(popup_active, 0);
}

// Raises the three interrupts by hand from inside the pop-up, as DOS and the BIOS would. The
// critical error handler must change AL from 1 to 0, which tells DOS to ignore the error, and the
// two break handlers must simply return.
TEST_F(ResidentTest, CriticalErrorIsIgnoredAndBreakDoesNothingDuringAPopUp) {
    uint8_t answer = 0xFF;
    body = [&] {
        pc::Regs r;
        r.ax = 0x0001;  // "retry" in AL before the handler answers
        pc::int86(0x24, r);
        answer = r.al();
        pc::Regs b;
        pc::int86(0x23, b);
        pc::int86(0x1B, b);
    };
    resident_session([&] {
        pc::keyboard_press(pc::scan::insert, kCtrl);
        busy_ticks(4);
        return 0;
    });
    EXPECT_EQ(seen.popups, 1);
    EXPECT_EQ(answer, 0);
}

// A second hot key arrives while the pop-up runs. It must leave no request, no second pop-up and
// no key word, either inside the pop-up or after it.
TEST_F(ResidentTest, HotKeyDuringAPopUpIsSwallowedAndStartsNothingLater) {
    uint16_t request_inside = 0xFFFF;
    uint32_t ticks_inside = 0;
    uint16_t key_inside = 0;
    body = [&] {
        const uint32_t start = pc::bios_ticks();
        pc::keyboard_press(pc::scan::insert, kCtrl);
        busy_ticks(6);  // the timer keeps ticking inside the pop-up
        ticks_inside = pc::bios_ticks() - start;
        // Read six ticks after the key, when a request left by it would have had time to show.
        request_inside = popup_request;
        // Keys after it still come through to the run: ESC aborts a transfer.
        pc::keyboard_press(pc::scan::esc);
        busy_ticks(2);
        // Takes the oldest key in the buffer. Getting ESC (scan code 01h, character 1Bh) also
        // shows that Ctrl-Ins was not queued ahead of it.
        key_inside = bios_key_word();
    };
    uint16_t key_after = 0xFFFF;
    resident_session([&] {
        pc::keyboard_press(pc::scan::page_down, kCtrl);
        // The pop-up uses up about 8 of these 30 ticks; the rest would give a leftover request
        // time to start a second one.
        busy_ticks(30);
        key_after = bios_key_word();
        return 0;
    });
    EXPECT_EQ(seen.popups, 1);
    EXPECT_EQ(request_inside, 0);
    EXPECT_GE(ticks_inside, 6u);
    EXPECT_EQ(key_inside, 0x011B);
    EXPECT_EQ(popup_request, 0);
    EXPECT_EQ(key_after, 0) << "the swallowed Ctrl-Ins never reaches the interrupted program";
}

}  // namespace
}  // namespace mvtest
