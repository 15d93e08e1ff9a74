// The scrolling message line on row 20, moved by the timer interrupt.
#pragma once

#include <cstdint>

#include "platform/pc.h"

extern uint8_t scroll_on;
extern pc::FarPtr scroll_cells;
extern const char scroll_text[];
extern int16_t scroll_countdown;
extern uint8_t timer_hooked;

// Every item of the line back to its program-start value (not hooked, off,
// no cells placed). Does not touch the vector table.
void reset_scroll_state();

void start_scroll();
void stop_scroll(uint8_t unhook);
void on_timer_tick(pc::Regs& r);
// Filled by resident operation: decides whether a pop-up may start now.
extern void (*popup_check)();
