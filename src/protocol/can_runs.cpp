/*
 * Tracks CAN among the last 32 data bytes and latches any crowding.
 */
#include "protocol/can_runs.h"

#include <bit>

#include "protocol/packets.h"

void CanRuns::take(uint8_t b) {
    const bool can = b == kCanByte;
    recent = (recent << 1) | (can ? 1u : 0u);
    if (can && std::popcount(recent) >= kCanCrowd) crowded = true;
}
