#include "protocol/can_runs.h"

#include <bit>

#include "protocol/packets.h"

namespace {

// Half of MOLHALT's ten CAN within 32 bytes (its bytes may straddle a
// block's end). Ordinary data holds one CAN in 256 bytes.
constexpr int kCrowd = 5;

}  // namespace

void CanRuns::take(uint8_t b) {
    const bool can = b == kCanByte;
    recent = (recent << 1) | (can ? 1u : 0u);
    if (can && std::popcount(recent) >= kCrowd) crowded = true;
}
