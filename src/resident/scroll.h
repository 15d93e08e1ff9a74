// The scrolling message line on row 20, moved by the timer interrupt.
#pragma once

#include <cstdint>

#include "platform/pc.h"

extern const char scroll_text[];
constexpr uint16_t kScrollTextLength = 187;  // without the terminating zero

// The line's state; the values here are those at program start.
struct ScrollLine {
    uint8_t scroll_on = 0;         // moving now
    pc::FarPtr scroll_cells = {};  // the first of its 76 cells; set by program entry
    const char* scroll_next = scroll_text;
    const char* scroll_end = scroll_text + kScrollTextLength;
    int16_t scroll_countdown = 5;  // ticks until the next step
    uint8_t timer_hooked = 0;
    pc::FarPtr old_timer_vector = {};
};
extern ScrollLine scroll_line;

// Every item of the line back to its program-start value (not hooked, off,
// no cells placed). Does not touch the vector table.
void reset_scroll_state();

void start_scroll();
void stop_scroll(uint8_t unhook);
void on_timer_tick(pc::Regs& r);
// Filled by resident operation: decides whether a pop-up may start now.
extern void (*popup_check)();
