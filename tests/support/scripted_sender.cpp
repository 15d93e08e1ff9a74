/*
 * Produces repeatable pseudo-random bytes from a seed, drawing again whenever a value is in the
 * avoid list, so the result still has n bytes.
 */
#include "scripted_sender.h"

namespace mvtest::wire {

Bytes pattern(size_t n, uint32_t seed, std::initializer_list<uint8_t> avoid) {
    Bytes out;
    out.reserve(n);
    uint32_t x = seed * 2654435761u + 12345u;
    while (out.size() < n) {
        x = x * 1103515245u + 12345u;
        uint8_t b = uint8_t(x >> 16);
        bool skip = false;
        for (uint8_t a : avoid) skip = skip || a == b;
        if (!skip) out.push_back(b);
    }
    return out;
}

}  // namespace mvtest::wire
