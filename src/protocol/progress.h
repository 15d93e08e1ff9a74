// The transfer figures of the status screen: bar, percent, bytes and time left, rate, errors.
#pragma once

#include <cstdint>

extern int16_t progress_percent;

void show_progress(uint32_t position);
void show_remaining(uint32_t bytes_left);
void show_error_count(int16_t count);
void reset_progress_bar();
// The percentage back to its program-start value (nothing on the screen changes).
void reset_progress_state();
