/*
 * Formats bytes as two-digit upper-case hex with single spaces between; empty input gives an empty
 * string.
 */
#include "support/bytes.h"

#include <cstdio>

namespace mvtest {

std::string hex(const std::vector<uint8_t>& b) {
    std::string s;
    char cell[4];
    for (size_t i = 0; i < b.size(); ++i) {
        std::snprintf(cell, sizeof cell, i ? " %02X" : "%02X", b[i]);
        s += cell;
    }
    return s;
}

}  // namespace mvtest
