// What one step of send_file or receive_file tells its caller: go on at one
// of the places its Next names, or end the call with a result. Places and
// results never share a number, so a loop over steps switches on the place
// and meets every one.
#pragma once

#include <cstdint>

// A result of send_file or receive_file, handed up by a step.
struct Ended {
    int16_t result;
};
constexpr Ended ended(int16_t result) { return {result}; }

// Next is an enum class with a member `ended`: the call ends with `result`.
template <typename Next>
struct Step {
    Next next;
    int16_t result = 0;  // only when next is Next::ended

    constexpr Step(Next n) : next(n) {}                               // NOLINT: a place converts
    constexpr Step(Ended e) : next(Next::ended), result(e.result) {}  // NOLINT: so does a result
};
