// Block sizes from the line's error history, and the line statistics file.
#pragma once

#include <cstdint>

// Block-sizing state, kept from one call to the next; all 0 at program start.
struct BlockStats {
    int16_t min_block = 0;
    uint32_t stat_seconds = 0, stat_errors = 0;
    uint16_t stat_runs = 0;
    uint32_t bytes_per_error = 0, usual_errors = 0;
    uint8_t small_count = 0;
};
extern BlockStats block_stats;
extern const uint16_t noise_table[11];

int16_t next_block_size(uint32_t position, int16_t current, int16_t phase);
uint32_t isqrt(uint32_t value);
void update_line_stats();
void reset_block_size_state();
