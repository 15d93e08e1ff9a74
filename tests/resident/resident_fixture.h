// A booted virtual PC on the virtual clock with the program's image loaded
// by DOS, and the pieces the resident tests put around it: other programs in
// the arena, the interrupted program's ways of spending time, a stand-in
// pop-up that records what it saw.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "control/program_state.h"
#include "platform/boot.h"
#include "platform/devices/keyboard.h"
#include "platform/dos/dos.h"
#include "platform/pc.h"
#include "resident/resident.h"
#include "resident/scroll.h"
#include "settings/settings.h"

namespace mvtest {

// A program loaded by DOS whose block is cut down to `paragraphs`, with
// `signature` (8 bytes) and `removal_failed` at the places the program's own
// data keep them. Returns its PSP.
inline uint16_t place_program(const char* path, const char* signature, uint16_t failed, uint16_t paragraphs = 0x200) {
    pc::dos::ProgramLoad load;
    load.path = path;
    load.stack_paragraphs = kDataParagraphs;
    uint16_t psp = pc::dos::load_program(load);
    EXPECT_NE(psp, 0);
    pc::Regs r;
    r.ax = 0x4A00;
    r.es = psp;
    r.bx = paragraphs;
    pc::int86(0x21, r);
    EXPECT_FALSE(r.carry());
    uint16_t data = uint16_t(psp + kDataParagraphs);
    pc::copy_in(pc::far(data, kSignatureOff), signature, 8);
    poke_word(data, kRemovalFailedOff, failed);
    return psp;
}

// The interrupted program polls for `ticks` timer ticks (outside DOS).
inline void busy_ticks(uint32_t ticks) {
    const uint32_t end = pc::bios_ticks() + ticks;
    while (pc::bios_ticks() < end) pc::interrupt_point();
}

// What a stand-in pop-up saw.
struct Seen {
    int popups = 0;
    uint8_t code = 0;
    pc::StackRegs stack{};
    bool interrupts = false;
    pc::FarPtr dta{};
    uint16_t psp = 0;
    uint8_t break_state = 0xFF;
    uint8_t indos = 0xFF;
    uint32_t tick = 0;
    pc::FarPtr v23{}, v24{}, v1b{};
};

class ResidentTest : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_program_state();
        pc::MachineConfig cfg;
        cfg.clock = pc::ClockKind::virtual_clock;
        cfg.bell = false;
        pc::boot(cfg);
        pc::set_console_sink([](const uint8_t*, size_t) {});
        seen = {};
        body = nullptr;
        current = this;
    }
    void TearDown() override {
        pc::dos::set_keep_loop(nullptr);
        current = nullptr;
        reset_program_state();
    }

    // The program starts (DOS loads it) and goes resident; `session` runs as
    // the life of the resident copy, and its result is go_resident's.
    int resident_session(std::function<int()> session, uint16_t stack_top = kStartStackPointer) {
        EXPECT_TRUE(start_program_image("", nullptr));
        stay_resident = 1;  // as "/tsr" sets it
        pc::set_stack_regs({program_ss, stack_top});
        session_ = std::move(session);
        pc::dos::set_keep_loop([](uint8_t) { return current->session_(); });
        popup_body = [] { current->stand_in_popup(); };
        return go_resident();
    }

    // The stand-in for the transfer run: takes the hot key as the run does
    // and records the pop-up's context, then runs `body` when set.
    void stand_in_popup() {
        ++seen.popups;
        seen.code = pc::in8(0x60);
        uint8_t v = pc::in8(0x61);
        pc::out8(0x61, uint8_t(v | 0x80));
        pc::out8(0x61, v);
        pc::out8(0x20, 0x20);
        seen.stack = pc::stack_regs();
        seen.interrupts = pc::interrupts_enabled();
        seen.dta = dos_get_dta_for_test();
        seen.psp = pc::dos::current_psp();
        seen.indos = pc::peek8(kDosDataSeg, kDosInDosOff);
        seen.tick = pc::bios_ticks();
        seen.v23 = pc::get_vector(0x23);
        seen.v24 = pc::get_vector(0x24);
        seen.v1b = pc::get_vector(0x1B);
        pc::Regs r;
        r.ax = 0x3300;
        pc::int86(0x21, r);
        seen.break_state = r.dl();
        if (body) body();
    }
    static pc::FarPtr dos_get_dta_for_test() {
        pc::Regs r;
        r.ax = 0x2F00;
        pc::int86(0x21, r);
        return pc::far(r.es, r.bx);
    }

  public:
    static inline ResidentTest* current = nullptr;
    std::function<int()> session_;
    std::function<void()> body;
    Seen seen;
};

// Ctrl (held around the key) in the keyboard's modifier bits.
constexpr uint8_t kCtrl = pc::kModCtrl;

}  // namespace mvtest
