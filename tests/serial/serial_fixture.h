// A virtual PC with a scripted peer on COM1 and a keyboard the test controls,
// for the serial line driver.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <memory>

#include "control/program_state.h"
#include "platform/boot.h"
#include "platform/pc.h"
#include "serial/serial.h"
#include "settings/settings.h"
#include "support/scripted_peer.h"

namespace mvtest {

using mvtest::Bytes;
using mvtest::ScriptedPeer;

constexpr uint16_t kEscKey = 0x011B;
constexpr uint16_t kKeyA = 0x1E61;

// int 16h functions 00h and 01h over a queue of key words.
struct FakeKeyboard {
    static inline std::deque<uint16_t> keys;
    static inline int checks = 0;
    static void handler(pc::Regs& r) {
        if (r.ah() == 0x01) {
            ++checks;
            r.set_zero(keys.empty());
            if (!keys.empty()) r.ax = keys.front();
        } else if (r.ah() == 0x00 && !keys.empty()) {
            r.ax = keys.front();
            keys.pop_front();
        }
    }
    static void install() {
        keys.clear();
        checks = 0;
        pc::set_vector(0x16, pc::register_handler(handler));
    }
};

class SerialLine : public ::testing::Test {
  protected:
    void boot(uint32_t start_tick = 0) {
        peer.reset();
        pc::MachineConfig cfg;
        cfg.clock = pc::ClockKind::virtual_clock;
        cfg.start_tick = start_tick;
        pc::boot(cfg);
        reset_program_state();
        FakeKeyboard::install();
        peer = std::make_unique<ScriptedPeer>(1);
    }
    void SetUp() override { boot(); }
    void TearDown() override {
        close_port();
        peer.reset();
    }

    // Lets machine time pass until the tick count reads `tick`.
    static void run_to_tick(uint32_t tick) {
        while (tick_count() != tick) pc::advance_ticks(1);
    }

    // Waits until the transmitter is empty (the last byte has left THR).
    static void drain_transmitter() {
        while (!(pc::in8(uart_ports.lsr) & 0x40)) {}
    }

    std::unique_ptr<ScriptedPeer> peer;
};

}  // namespace mvtest
