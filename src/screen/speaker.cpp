// The PC speaker through timer channel 2, and the delay calibrated against the BIOS tick.
#include "screen/speaker.h"

#include "platform/pc.h"

uint16_t loops_per_unit = 0;
uint8_t speaker_off_value = 0;

namespace {

constexpr uint16_t kPitControl = 0x43, kPitChannel2 = 0x42, kSpeakerPort = 0x61;
constexpr uint8_t kChannel2SquareWave = 0xB6;  // channel 2, low then high byte, mode 3, binary
constexpr uint8_t kSpeakerBits = 0x03;         // timer 2 gate, speaker data enable
constexpr uint32_t kPitClock = 1193280;
constexpr uint32_t kInnerSteps = 200;

uint32_t ticks_with_interrupts_off() {
    pc::cli();
    const uint32_t t = pc::peek32(pc::kBiosSeg, pc::kBdaTicks);
    pc::sti();
    return t;
}

}  // namespace

void calibrate_delay() {
    const uint32_t first = ticks_with_interrupts_off();
    while (pc::peek32(pc::kBiosSeg, pc::kBdaTicks) == first) {}
    const uint32_t start = ticks_with_interrupts_off();
    const uint32_t target = start + 4;
    uint16_t loops = 0;
    for (;;) {
        const uint32_t now = pc::peek32(pc::kBiosSeg, pc::kBdaTicks);
        // A midnight rollover sets the count back below start: the target
        // would then lie a whole day away.
        if (now >= target || now < start) break;
        ++loops;
        pc::cpu_loop(kInnerSteps);
    }
    loops_per_unit = uint16_t(uint32_t(loops) * 455 / 10000);
}

void delay_units(uint16_t n) {
    const uint16_t count = uint16_t(n * loops_per_unit);
    for (uint16_t i = 0; i < count; ++i) pc::cpu_loop(kInnerSteps);
}

void tone_on(uint16_t frequency) {
    if (frequency == 0) return;  // no such tone; keep the divisor well defined
    const uint32_t divisor = kPitClock / frequency;
    pc::out8(kPitControl, kChannel2SquareWave);
    pc::out8(kPitChannel2, uint8_t(divisor & 0xFF));
    pc::out8(kPitChannel2, uint8_t((divisor >> 8) & 0xFF));
    const uint8_t v = pc::in8(kSpeakerPort);
    speaker_off_value = uint8_t(v & ~kSpeakerBits);
    pc::out8(kSpeakerPort, uint8_t(v | kSpeakerBits));
}

void tone_off() { pc::out8(kSpeakerPort, speaker_off_value); }
