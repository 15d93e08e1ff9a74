// Monotonic time in nanoseconds, the simulator's only clock.
#pragma once

#include <time.h>

#include <cstdint>

namespace cable {

constexpr int64_t ms = 1'000'000;
constexpr int64_t seconds = 1'000'000'000;

inline int64_t mono_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * seconds + ts.tv_nsec;
}

}  // namespace cable
