// The PC speaker: timer channel 2 (ports 0x42, 0x43) gated through port 0x61
// bits 0 and 1. Every tone is recorded; a tone rings the bell, at most once
// a second of machine time, when the machine's bell is on.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/pc.h"

namespace pc {

void speaker_init(const MachineConfig& cfg);

// Where a rung bell is heard (the user's terminal). Kept across resets: the
// machine's wiring. Without one, bells are only counted.
using ToneSink = void (*)();
void speaker_set_tone_sink(ToneSink sink);

constexpr uint32_t kPitHz = 1193182;

struct Tone {
    uint32_t divisor = 0;  // 1..65536 (a count of 0 means 65536)
    double hz = 0;         // kPitHz / divisor
    uint64_t start_ns = 0;
    uint64_t end_ns = UINT64_MAX;  // still sounding
};

// Every tone since boot, in order (at most kMaxTones are kept).
constexpr size_t kMaxTones = 100000;
const std::vector<Tone>& speaker_tones();
void speaker_clear_tones();
bool speaker_sounding();
// Bells rung since boot (counted whether or not a sink hears them).
uint64_t speaker_bells();
// A short beep (full keyboard buffer, BEL on the teletype): the bell only.
void speaker_beep();

// Port 0x61 was written: bits 0 and 1 may have switched the speaker.
void speaker_port61_written(uint8_t old_value, uint8_t new_value);

}  // namespace pc
