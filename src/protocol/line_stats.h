// The line statistics file tavlin.dat: one line of three numbers, the
// accumulated seconds, the accumulated errors and the runs recorded plus one.
#pragma once

#include <cstdint>
#include <cstdio>

constexpr const char* kLineStatsFile = "tavlin.dat";

std::FILE* open_line_stats(const char* mode);

// Reads the numbers as "%lu %lu %u\r\n" does, from the start of the file's first
// bytes: stops at the first that is not a number and leaves that one and the
// rest unchanged; returns how many were read. A number too large for its
// width reads as the largest value of that width.
int read_line_stats(std::FILE* f, uint32_t& seconds, uint32_t& errors, uint16_t& runs);

// The 29-byte line "%-10lu %-10lu %-5u\r\n".
struct LineStatsText {
    char text[32];
    int length;
};
LineStatsText format_line_stats(uint32_t seconds, uint32_t errors, uint16_t runs);

inline uint32_t saturate32(uint64_t v) { return v > UINT32_MAX ? UINT32_MAX : uint32_t(v); }
