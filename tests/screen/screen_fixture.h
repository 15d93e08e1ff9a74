// Shared set-up for the screen tests: a fresh machine on the virtual clock,
// direct views of video memory and a scripted keyboard behind int 16h.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "control/program_state.h"
#include "platform/boot.h"
#include "platform/pc.h"
#include "settings/settings.h"
#include "support/video_memory.h"

namespace mvtest {

// Every cell of rows 0..24 gets a distinct character and attribute.
inline void fill_pattern(uint16_t seg = kColourSeg) {
    uint8_t* p = pc::mem(pc::far(seg, 0));
    for (int i = 0; i < 80 * 25; ++i) {
        p[2 * i] = uint8_t('!' + i % 90);
        p[2 * i + 1] = uint8_t(0x10 + i % 0x6F);
    }
}

// A keyboard for int 16h functions 00h and 01h: key words typed in order.
// `ready`, when set, decides whether the next key is there yet.
struct ScriptedKeys {
    std::deque<uint16_t> keys;
    std::function<bool()> ready;
    int reads = 0;
    bool has_key() const { return !keys.empty() && (!ready || ready()); }
    void type(const std::string& text) {
        for (char c : text) keys.push_back(uint16_t(uint8_t(c)));
    }
};
ScriptedKeys& scripted_keys();
void install_scripted_keys();

inline pc::MachineConfig virtual_machine(pc::Adapter adapter = pc::Adapter::ega_colour) {
    pc::MachineConfig cfg;
    cfg.adapter = adapter;
    cfg.clock = pc::ClockKind::virtual_clock;
    cfg.bell = false;
    return cfg;
}

class MachineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_program_state();
        pc::boot(virtual_machine());
    }
};

}  // namespace mvtest
