// Block sizes from the line's error history, and the line statistics file.
#pragma once

#include <cstdint>

extern int16_t min_block;
extern uint32_t stat_seconds, stat_errors;
extern uint16_t stat_runs;
extern uint32_t bytes_per_error, usual_errors;
extern uint8_t small_count;
extern const uint16_t noise_table[11];

int16_t next_block_size(uint32_t position, int16_t current, int16_t phase);
uint32_t isqrt(uint32_t value);
void update_line_stats();
void reset_block_size_state();
