#include <gtest/gtest.h>

#include <vector>

#include "platform/bios/bios.h"
#include "platform/devices/keyboard.h"
#include "platform/devices/pc_speaker.h"
#include "support/bios_test_pc.h"

namespace {

using mvtest::bios_peek_key;
using mvtest::bios_read_key;

constexpr uint64_t kMs = 1'000'000;

uint8_t shift1() { return pc::peek8(0x40, 0x17); }
uint8_t shift2() { return pc::peek8(0x40, 0x18); }

// Lets every queued code through the controller and the BIOS.
void settle() { pc::advance_ns(500 * kMs); }

uint16_t word_for(const pc::KeyStroke& k) {
    pc::keyboard_press(k);
    settle();
    return uint16_t(bios_read_key());
}

class BiosKeyboard : public ::testing::Test {
  protected:
    void SetUp() override { mvtest::boot_virtual(); }
};

TEST_F(BiosKeyboard, TranslatesKeysInEveryShiftStateIntoKeyWords) {
    using namespace pc;
    struct Case {
        KeyStroke stroke;
        uint16_t word;
    } cases[] = {
        {{scan::page_up, kModCtrl}, 0x8400},
        {{scan::page_down, kModCtrl}, 0x7600},
        {{scan::insert, kModCtrl}, 0x9200},
        {{scan::f1}, 0x3B00},
        {{scan::esc}, 0x011B},
        {{scan::enter}, 0x1C0D},
        {{scan::backspace}, 0x0E08},
        {{scan::f1, kModShift}, 0x5400},
        {{scan::f1, kModCtrl}, 0x5E00},
        {{scan::f1, kModAlt}, 0x6800},
        {{scan::f12}, 0x8600},
        {{0x2D, kModAlt}, 0x2D00},
        {{0x2E, kModCtrl}, 0x2E03},
        {{0x1E}, 0x1E61},
        {{0x1E, kModShift}, 0x1E41},
        {{0x03, kModShift}, 0x0340},
        {{scan::up}, 0x4800},
        {{scan::home, kModShift}, 0x4737},
        {{0, kModAlt, 130}, 0x0082},
        {{0, kModAlt, 7}, 0x0007},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(word_for(c.stroke), c.word) << "scan " << int(c.stroke.scan) << " mods " << int(c.stroke.mods);
        EXPECT_EQ(shift1() & 0x0F, 0) << "modifiers released";
    }
}

TEST_F(BiosKeyboard, FindsTheKeyBehindAKeyWordAndTypesText) {
    for (uint16_t w : {0x8400, 0x7600, 0x3B00, 0x011B, 0x1C0D, 0x0E08, 0x4400, 0x2C1A}) {
        ASSERT_TRUE(pc::keyboard_press_word(w)) << std::hex << w;
        settle();
        EXPECT_EQ(bios_read_key(), w);
    }
    EXPECT_FALSE(pc::keyboard_press_word(0x0000));
    pc::keyboard_type("Hi!\x82");
    pc::advance_ns(2000 * kMs);
    EXPECT_EQ(bios_read_key(), 0x2348);
    EXPECT_EQ(bios_read_key(), 0x1769);
    EXPECT_EQ(bios_read_key(), 0x0221);
    EXPECT_EQ(bios_read_key(), 0x0082);  // typed as Alt + 1 3 0 on the keypad
}

TEST_F(BiosKeyboard, ShiftFlagsFollowTheModifierKeysAndLocksToggleOncePerPress) {
    pc::keyboard_scan_code(pc::scan::ctrl);
    settle();
    EXPECT_EQ(shift1() & 0x04, 0x04);
    EXPECT_EQ(shift2() & 0x01, 0x01);
    pc::keyboard_scan_code(pc::scan::left_shift);
    pc::keyboard_scan_code(pc::scan::right_shift);
    pc::keyboard_scan_code(pc::scan::alt);
    settle();
    EXPECT_EQ(shift1() & 0x0F, 0x0F);
    for (uint8_t c : {0x9D, 0xAA, 0xB6, 0xB8}) pc::keyboard_scan_code(c);
    settle();
    EXPECT_EQ(shift1(), 0);
    EXPECT_EQ(shift2(), 0);

    // Caps Lock held down repeats its make code: it flips once.
    for (uint8_t c : {0x3A, 0x3A, 0x3A, 0xBA}) pc::keyboard_scan_code(c);
    settle();
    EXPECT_EQ(shift1() & 0x40, 0x40);
    EXPECT_EQ(word_for({0x1E}), 0x1E41);  // 'A'
    EXPECT_EQ(word_for({0x1E, pc::kModShift}), 0x1E61);
    pc::keyboard_press(pc::scan::caps_lock);
    settle();
    EXPECT_EQ(shift1() & 0x40, 0);

    EXPECT_EQ(word_for({pc::scan::insert}), 0x5200);
    EXPECT_EQ(shift1() & 0x80, 0x80);
    pc::keyboard_press(pc::scan::num_lock);
    settle();
    EXPECT_EQ(shift1() & 0x20, 0x20);
    EXPECT_EQ(word_for({pc::scan::up}), 0x4838);  // keypad 8 with Num Lock
}

TEST_F(BiosKeyboard, LastCodeStaysAtPort60UntilTheKeyboardIsAcknowledged) {
    // A resident hot-key handler that neither acknowledges nor chains Ctrl-PgUp.
    static std::vector<uint8_t> seen;
    static pc::FarPtr bios09;
    seen.clear();
    bios09 = pc::get_vector(0x09);
    pc::set_vector(0x09, pc::register_handler(
                             [](pc::Regs& r) {
                                 uint8_t code = pc::in8(0x60);
                                 seen.push_back(code);
                                 if (code == pc::scan::page_up && (pc::peek8(0x40, 0x17) & 0x04)) {
                                     pc::out8(0x20, 0x20);
                                     return;
                                 }
                                 pc::call_handler(bios09, r);
                             },
                             0x2000));
    pc::keyboard_press(pc::scan::page_up, pc::kModCtrl);
    pc::advance_ns(2000 * kMs);
    EXPECT_EQ(seen, (std::vector<uint8_t>{0x1D, 0x49}));
    EXPECT_EQ(pc::in8(0x60), 0x49);  // still the make code of the hot key
    EXPECT_EQ(pc::keyboard_codes_pending(), 2u);

    // The pop-up's acknowledge: bit 7 up for a tick, then the old value back.
    uint8_t b = pc::in8(0x61);
    pc::out8(0x61, uint8_t(b | 0x80));
    pc::advance_ticks(1);
    EXPECT_EQ(seen.size(), 2u) << "nothing comes while the keyboard is held clear";
    pc::out8(0x61, b);
    pc::advance_ns(100 * kMs);
    EXPECT_EQ(seen, (std::vector<uint8_t>{0x1D, 0x49, 0xC9, 0x9D}));
    EXPECT_EQ(pc::in8(0x60), 0x9D);
    EXPECT_EQ(shift1() & 0x04, 0);
    EXPECT_EQ(bios_peek_key(), -1);  // the hot key never reached the buffer
}

TEST_F(BiosKeyboard, BreakCodeFollowsTheMakeCodeAFingerLater) {
    pc::keyboard_press(0x1E);
    pc::advance_ns(pc::kScanGapNs);
    EXPECT_EQ(pc::keyboard_data(), 0x1E);
    pc::advance_ns(pc::kKeyHoldNs - 2 * kMs);
    EXPECT_EQ(pc::keyboard_data(), 0x1E);
    pc::advance_ns(4 * kMs);
    EXPECT_EQ(pc::keyboard_data(), 0x9E);
}

TEST_F(BiosKeyboard, TypingCanBeFasterThanAFingerAndTheKeysStayTheSame) {
    pc::keyboard_set_typing(1 * kMs, 1 * kMs);
    pc::keyboard_press(0x1E, pc::kModShift);  // A: shift down, a, a up, shift up
    pc::advance_ns(1 * kMs);
    EXPECT_EQ(pc::keyboard_data(), 0x2A);
    pc::advance_ns(1 * kMs);
    EXPECT_EQ(pc::keyboard_data(), 0x1E);
    pc::advance_ns(1 * kMs);
    EXPECT_EQ(pc::keyboard_data(), 0x9E) << "released a millisecond later";
    pc::advance_ns(1 * kMs);
    EXPECT_EQ(pc::keyboard_data(), 0xAA);
    EXPECT_EQ(bios_read_key(), 0x1E41);
}

TEST_F(BiosKeyboard, KeysOfABurstComeAtBurstPaceInOrderWithTheirShifts) {
    // "aB" as a paste: a, then Shift down, b, b up, Shift up; four codes'
    // worth of time per key instead of a finger's 22 ms.
    pc::keyboard_press(pc::KeyStroke{0x1E, 0, 0}, true);
    pc::keyboard_press(pc::KeyStroke{0x30, pc::kModShift, 0}, true);
    pc::advance_ns(6 * pc::kBurstGapNs + 1000);
    EXPECT_EQ(pc::keyboard_codes_pending(), 0u);
    EXPECT_EQ(bios_read_key(), 0x1E61);
    EXPECT_EQ(bios_read_key(), 0x3042);
    EXPECT_EQ(shift1() & 0x03, 0) << "the Shift went up again";
    // A lone key still takes a finger's time: neither of its codes is in yet.
    pc::keyboard_press(0x1E);
    pc::advance_ns(6 * pc::kBurstGapNs + 1000);
    EXPECT_EQ(pc::keyboard_codes_pending(), 2u);
}

TEST_F(BiosKeyboard, BufferHoldsFifteenKeysWrapsAroundAndDropsWhenFull) {
    for (int i = 0; i < 16; ++i) pc::keyboard_press(uint8_t(0x10 + i % 10));  // q w e r t y u i o p ...
    pc::advance_ns(2000 * kMs);
    EXPECT_EQ(pc::keyboard_buffered(), 15u);
    EXPECT_EQ(pc::speaker_bells(), 1u) << "the lost key beeps";
    for (int i = 0; i < 10; ++i) EXPECT_EQ(bios_read_key() >> 8, 0x10 + i % 10);
    // The tail runs past the end of the 32-byte area and starts again at 001E.
    for (int i = 0; i < 10; ++i) pc::keyboard_press(uint8_t(0x1E + i % 9));
    pc::advance_ns(2000 * kMs);
    EXPECT_EQ(pc::keyboard_buffered(), 15u);
    for (int i = 10; i < 15; ++i) EXPECT_EQ(bios_read_key() >> 8, 0x10 + i % 10);
    for (int i = 0; i < 10; ++i) {
        uint16_t head = pc::peek16(0x40, 0x1A), tail = pc::peek16(0x40, 0x1C);
        EXPECT_TRUE(head >= 0x1E && head < 0x3E && tail >= 0x1E && tail < 0x3E);
        EXPECT_EQ(bios_read_key() >> 8, 0x1E + i % 9);
    }
    EXPECT_EQ(bios_peek_key(), -1);
}

TEST_F(BiosKeyboard, CorruptBufferPointersEmptyTheBufferInsteadOfWritingElsewhere) {
    pc::poke16(0x40, 0x1A, 0x1234);
    pc::poke16(0x40, 0x1C, 0x0001);
    pc::poke8(0x40, 0x50, 0x77);  // the byte behind the buffer area must survive
    pc::keyboard_press(0x1E);
    settle();
    EXPECT_EQ(bios_read_key(), 0x1E61);
    EXPECT_EQ(pc::peek8(0x40, 0x50), 0x77);
}

TEST_F(BiosKeyboard, APollOfAnEmptyBufferLeavesSoundPointersAndRepairsOthers) {
    struct Case {
        uint16_t start, end;  // 0040:0080 and 0040:0082
        uint16_t at;          // head and tail, equal: empty
        uint16_t after;       // head and tail after the poll
    };
    const Case cases[] = {
        {0x1E, 0x3E, 0x20, 0x20},  // the standard buffer
        {0x1E, 0x3E, 0x21, 0x1E},  // odd: reset to the start
        {0x1E, 0x3E, 0x3E, 0x1E},  // at the end
        {0x20, 0x30, 0x2E, 0x2E},  // a buffer of its own
        {0x20, 0x30, 0x1E, 0x20},  // in the standard buffer, not in its own
        {0x20, 0x30, 0x30, 0x20},
        {0x30, 0x20, 0x22, 0x22},  // bounds that make no sense: the standard buffer
        {0x30, 0x20, 0x40, 0x1E},
    };
    for (const Case& c : cases) {
        pc::poke16(0x40, 0x80, c.start);
        pc::poke16(0x40, 0x82, c.end);
        pc::poke16(0x40, 0x1A, c.at);
        pc::poke16(0x40, 0x1C, c.at);
        EXPECT_EQ(bios_peek_key(), -1) << c.start << ' ' << c.at;
        EXPECT_EQ(pc::peek16(0x40, 0x1A), c.after) << c.start << ' ' << c.at;
        EXPECT_EQ(pc::peek16(0x40, 0x1C), c.after) << c.start << ' ' << c.at;
    }
}

TEST_F(BiosKeyboard, Int16Function01LeavesTheKeyAndFunction00WaitsForOne) {
    EXPECT_EQ(bios_peek_key(), -1);
    pc::keyboard_press(pc::scan::f1);
    settle();
    EXPECT_EQ(bios_peek_key(), 0x3B00);
    EXPECT_EQ(bios_peek_key(), 0x3B00);
    EXPECT_EQ(bios_read_key(), 0x3B00);
    EXPECT_EQ(bios_peek_key(), -1);

    // A key 700 ms from now: function 00h sleeps until it comes.
    pc::keyboard_scan_code(0x1E, 700 * kMs);
    uint64_t t0 = pc::now_ns();
    auto sleeps = pc::stats().idle_sleeps;
    EXPECT_EQ(bios_read_key(), 0x1E61);
    EXPECT_GE(pc::now_ns() - t0, 700 * kMs);
    EXPECT_GT(pc::stats().idle_sleeps, sleeps);

    pc::Regs r;
    r.ax = 0x7712;
    r.bx = 0x1234;
    r.flags = 0x0041;
    pc::Regs before = r;
    pc::int86(0x16, r);
    EXPECT_EQ(r.ax, before.ax);
    EXPECT_EQ(r.bx, before.bx);
    EXPECT_EQ(r.flags, before.flags);
}

TEST_F(BiosKeyboard, CtrlBreakEmptiesTheBufferCallsInt1BAndStoresAZeroWord) {
    static int breaks = 0;
    breaks = 0;
    pc::set_vector(0x1B, pc::register_handler([](pc::Regs&) { ++breaks; }, 0x2000));
    pc::keyboard_type("ab");
    settle();
    pc::keyboard_press(pc::scan::scroll_lock, pc::kModCtrl);
    settle();
    EXPECT_EQ(breaks, 1);
    EXPECT_EQ(pc::peek8(0x40, 0x71) & 0x80, 0x80);
    EXPECT_EQ(bios_read_key(), 0x0000);
    EXPECT_EQ(bios_peek_key(), -1);
    EXPECT_EQ(shift1() & 0x10, 0) << "Ctrl-Break does not toggle Scroll Lock";
}

TEST_F(BiosKeyboard, InputIsClosedOnlyOnceTheLastKeyIsTaken) {
    pc::keyboard_press(0x1E);
    pc::keyboard_set_host_eof(true);
    EXPECT_FALSE(pc::input_closed()) << "codes still on their way";
    settle();
    EXPECT_FALSE(pc::input_closed()) << "a key in the buffer";
    bios_read_key();
    EXPECT_TRUE(pc::input_closed());
    pc::keyboard_set_host_eof(false);
    EXPECT_FALSE(pc::input_closed());
}

}  // namespace
