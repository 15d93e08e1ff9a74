#pragma once

#include <cstdint>
#include <cstdio>

// The rarest byte value of the file (never 0, 24 or 255); 22 wins ties.
uint8_t choose_header_byte(std::FILE* file);
