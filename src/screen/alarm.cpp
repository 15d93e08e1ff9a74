// The end-of-run alarm: a warble and a rising sweep, repeated until a key when asked.
#include "platform/pc.h"
#include "screen/bios_services.h"
#include "screen/speaker.h"
#include "settings/settings.h"

namespace {

constexpr int kMaxPasses = 20;

void alarm_pass() {
    for (int i = 0; i < 6; ++i) {
        tone_on(880);
        delay_units(4);
        tone_on(440);
        delay_units(6);
    }
    tone_off();
    delay_units(15);
    for (uint16_t f = 300; f <= 3000; f = uint16_t(f + 50)) {
        tone_on(f);
        delay_units(1);
    }
    tone_off();
}

}  // namespace

void alarm_until_key() {
    if (key_waiting()) read_key();
    calibrate_delay();
    int passes_left = kMaxPasses;
    for (;;) {
        alarm_pass();
        if (!settings.pause_alarm) break;
        if (--passes_left == 0) break;
        if (key_waiting()) {
            read_key();
            break;
        }
        delay_units(30);
    }
    // Shift, Ctrl, Alt and lock states, and their held flags, all cleared.
    pc::poke8(pc::kBiosSeg, pc::kBdaShift1, 0);
    pc::poke8(pc::kBiosSeg, pc::kBdaShift2, 0);
}
