// CAN among the data, and when it is an abort.
//
// TAVLIN does not escape CAN, so a file's own data may hold runs of any
// length. MOLHALT's ten CAN, written into the sender's line, land among the
// sender's bytes (in a run, or one by one between them when both write at
// the line's pace) and add to the block they fall into, while the line's
// noise changes or loses bytes but never adds any. So CAN crowded together in
// a block are an abort only when that block fails its check and came out
// longer than the block the sender closed; a block whose check passes held
// the file's own data.
#pragma once

#include <cstdint>

// Half of MOLHALT's ten CAN within 32 bytes (its bytes may straddle a
// block's end or a packet). Ordinary data holds one CAN in 256 bytes.
constexpr int kCanCrowd = 5;

struct CanRuns {
    uint32_t recent = 0;   // one bit per data byte taken, the newest lowest: 1 for CAN
    bool crowded = false;  // the unchecked block held CAN crowded together

    void take(uint8_t b);
    void clear() { *this = CanRuns{}; }
    // The unchecked block of `taken` bytes failed its check where the sender
    // closed it after `sent` bytes: true when a stranger's CAN were in it.
    bool halted(uint32_t taken, uint32_t sent) const { return crowded && taken > sent; }
};
