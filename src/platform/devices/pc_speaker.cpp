// Timer channel 2 of the 8253/8254 and the speaker behind it.
#include "platform/devices/pc_speaker.h"

#include "platform/devices/keyboard.h"

namespace pc {

namespace {

constexpr uint64_t kBellIntervalNs = 1'000'000'000;

struct Channel2 {
    uint8_t access = 3;  // 1 low byte, 2 high byte, 3 low then high
    uint8_t mode = 3;
    bool high_next = false;  // the low byte of a two-byte count has been written
    uint8_t low_written = 0;
    uint32_t divisor = 0;  // 0 until a count is loaded
    uint64_t loaded_ns = 0;
    bool latched = false;
    uint16_t latch = 0;
    bool latch_high_next = false;
};

Channel2 ch;
std::vector<Tone> tones;
bool sounding = false;
uint64_t bells = 0;
bool bell_ever = false;
uint64_t last_bell_ns = 0;
ToneSink tone_sink = nullptr;

void ring_bell() {
    if (!config().bell) return;
    uint64_t now = now_ns();
    // Without bell_ever, a first bell within the first second of machine time would be dropped,
    // since last_bell_ns starts at 0.
    if (bell_ever && now - last_bell_ns < kBellIntervalNs) return;
    bell_ever = true;
    last_bell_ns = now;
    ++bells;
    if (tone_sink) tone_sink();
}

bool speaker_on() { return (port61_value() & 0x03) == 0x03 && ch.divisor != 0; }

void end_tone(uint64_t now) {
    // An end_ns of UINT64_MAX marks the tone still sounding, so a tone already closed keeps its
    // end time.
    if (!tones.empty() && tones.back().end_ns == UINT64_MAX) tones.back().end_ns = now;
}

// Called whenever the gate, the speaker bit or the count changed.
void update(bool new_count) {
    bool on = speaker_on();
    uint64_t now = now_ns();
    // A new count while sounding closes the current tone and opens the next at the same instant; a
    // repeated port write without one changes nothing.
    if (sounding && (!on || new_count)) end_tone(now);
    if (on && (!sounding || new_count)) {
        // Once kMaxTones are stored, further tones go unrecorded but still ring the bell.
        if (tones.size() < kMaxTones) tones.push_back(Tone{ch.divisor, double(kPitHz) / ch.divisor, now});
        ring_bell();
    }
    sounding = on;
}

uint16_t current_count() {
    if (ch.divisor == 0) return 0;
    // Counts down at the timer's rate while the gate is open.
    uint64_t elapsed = (now_ns() - ch.loaded_ns) * kPitHz / 1'000'000'000ull;
    // With divisor 1000 and 2300 ticks elapsed this gives 700. A full count of 65536 reads as 0 in
    // 16 bits.
    return uint16_t(ch.divisor - elapsed % ch.divisor);
}

void load(uint32_t count) {
    // A written 0 stands for 65536, so a divisor of 0 can only mean that no count was loaded.
    ch.divisor = count == 0 ? 65536 : count;
    ch.loaded_ns = now_ns();
    update(true);
}

void write42(uint16_t, uint8_t v, void*) {
    switch (ch.access) {
    case 1: load(v); break;
    case 2: load(uint32_t(v) << 8); break;
    default:
        if (!ch.high_next) {
            // The low byte only waits here, and the old count stays in force until the high byte
            // comes: 0xA9 then 0x04 loads 0x04A9, or 1193.
            ch.low_written = v;
            ch.high_next = true;
        } else {
            ch.high_next = false;
            load(uint32_t(ch.low_written) | (uint32_t(v) << 8));
        }
        break;
    }
}

uint8_t read42(uint16_t, void*) {
    uint16_t value = ch.latched ? ch.latch : current_count();
    uint8_t out;
    if (ch.access == 1) {
        out = uint8_t(value);
        ch.latched = false;
    } else if (ch.access == 2) {
        out = uint8_t(value >> 8);
        ch.latched = false;
    } else {
        out = ch.latch_high_next ? uint8_t(value >> 8) : uint8_t(value);
        // The latch is held until its high byte is read, so both halves come from one count.
        if (ch.latch_high_next) ch.latched = false;
        ch.latch_high_next = !ch.latch_high_next;
    }
    return out;
}

void write43(uint16_t, uint8_t v, void*) {
    if ((v >> 6) != 2) return;  // channels 0 and 1 belong to the system clock
    uint8_t access = uint8_t((v >> 4) & 3);
    if (access == 0) {  // counter latch
        ch.latched = true;
        ch.latch = current_count();
        ch.latch_high_next = false;
        return;
    }
    // 0xB6 selects low-then-high access and mode 3. The divisor is untouched, so a sounding tone
    // continues until another count is loaded.
    ch.access = access;
    ch.mode = uint8_t((v >> 1) & 7);
    ch.high_next = false;
    ch.latch_high_next = false;
}

uint8_t read43(uint16_t, void*) { return 0xFF; }  // the control register cannot be read

}  // namespace

// The tone sink is not reset here, so one set earlier stays in place.
void speaker_init(const MachineConfig&) {
    ch = Channel2{};
    tones.clear();
    sounding = false;
    bells = 0;
    bell_ever = false;
    last_bell_ns = 0;
    map_ports(0x42, 1, read42, write42, nullptr);
    map_ports(0x43, 1, read43, write43, nullptr);
}

void speaker_set_tone_sink(ToneSink sink) { tone_sink = sink; }

const std::vector<Tone>& speaker_tones() { return tones; }
// Leaves `sounding` alone: a tone in progress is not recorded again until a new count or an off-on
// change.
void speaker_clear_tones() { tones.clear(); }
bool speaker_sounding() { return sounding; }
uint64_t speaker_bells() { return bells; }
void speaker_beep() { ring_bell(); }

// The arguments are unused because speaker_on reads port61_value(), which must already hold the
// new value.
void speaker_port61_written(uint8_t, uint8_t) { update(false); }

}  // namespace pc
