#pragma once

#include <cstdint>
#include <cstdio>

// The rarest byte value of the file (never 0, 24 or 255); 22 wins ties.
uint8_t choose_header_byte(std::FILE* file);

// 24 is the CAN that aborts, and 0 and 255 are what a silent or broken line
// gives: none of them can open packets. A peer announcing one is refused.
constexpr bool usable_header_byte(uint8_t b) { return b != 0 && b != 24 && b != 255; }
