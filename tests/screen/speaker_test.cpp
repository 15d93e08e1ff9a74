#include <vector>

#include "screen/speaker.h"
#include "screen_fixture.h"

namespace screen_test {
namespace {

// Timer channel 2 and port 0x61 as the speaker sees them: every divisor
// programmed and every speaker switch, in order.
struct SpeakerLog {
    std::vector<uint16_t> divisors;
    int divisor_bytes = 0;
    uint16_t latch = 0;
    uint8_t port61 = 0x30;
    int tones_off = 0;
    bool bad_control = false;
};
SpeakerLog speaker;

uint8_t speaker_read(uint16_t port, void*) { return port == 0x61 ? speaker.port61 : 0xFF; }
void speaker_write(uint16_t port, uint8_t v, void*) {
    if (port == 0x43) {
        if (v != 0xB6) speaker.bad_control = true;
        speaker.divisor_bytes = 0;
    } else if (port == 0x42) {
        if (speaker.divisor_bytes++ == 0) {
            speaker.latch = v;
        } else {
            speaker.divisors.push_back(uint16_t(speaker.latch | (v << 8)));
        }
    } else if (port == 0x61) {
        if ((speaker.port61 & 3) == 3 && (v & 3) == 0) ++speaker.tones_off;
        speaker.port61 = v;
    }
}

std::vector<uint16_t> one_pass() {
    std::vector<uint16_t> d;
    for (int i = 0; i < 6; ++i) {
        d.push_back(uint16_t(1193280 / 880));
        d.push_back(uint16_t(1193280 / 440));
    }
    for (uint32_t f = 300; f <= 3000; f += 50) d.push_back(uint16_t(1193280 / f));
    return d;
}

class Alarm : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        speaker = SpeakerLog{};
        pc::map_ports(0x42, 2, speaker_read, speaker_write, nullptr);
        pc::map_ports(0x61, 1, speaker_read, speaker_write, nullptr);
        install_scripted_keys();
        loops_per_unit = 0;
    }
};

TEST_F(Alarm, ToneProgramsTheDivisorAndKeepsTheOtherPortBits) {
    speaker.port61 = 0xB4;  // gate and data off, other bits set
    for (uint16_t f = 300; f <= 3000; f = uint16_t(f + 50)) tone_on(f);
    EXPECT_EQ(speaker.port61, 0xB7);
    EXPECT_EQ(speaker_off_value, 0xB4);
    tone_off();
    EXPECT_EQ(speaker.port61, 0xB4);
    EXPECT_FALSE(speaker.bad_control);
    std::vector<uint16_t> want;
    for (uint32_t f = 300; f <= 3000; f += 50) want.push_back(uint16_t(1193280 / f));
    EXPECT_EQ(speaker.divisors, want);
}

TEST_F(Alarm, DelaysFollowTheCalibration) {
    const uint64_t t0 = pc::now_ns();
    delay_units(100);  // not yet calibrated: no time at all
    EXPECT_EQ(pc::now_ns(), t0);

    const uint32_t ticks = pc::bios_ticks();
    calibrate_delay();
    const uint32_t spent = pc::bios_ticks() - ticks;
    EXPECT_GE(spent, 4u);
    EXPECT_LE(spent, 5u);
    ASSERT_GT(loops_per_unit, 0);

    const uint64_t t1 = pc::now_ns();
    delay_units(0);
    EXPECT_EQ(pc::now_ns(), t1);
    delay_units(50);  // about half a second
    const double ms = double(pc::now_ns() - t1) / 1e6;
    EXPECT_GT(ms, 400.0);
    EXPECT_LT(ms, 600.0);
}

TEST_F(Alarm, CalibrationEndsAcrossMidnight) {
    pc::MachineConfig cfg = virtual_machine();
    cfg.start_tick = pc::kTicksPerDay - 3;
    pc::boot(cfg);
    calibrate_delay();
    EXPECT_LT(pc::bios_ticks(), 10u);
}

TEST_F(Alarm, WithoutPauseOnePassAndAKeyStaysInTheBuffer) {
    settings.pause_alarm = 0;
    pc::poke8(pc::kBiosSeg, pc::kBdaShift1, 0x47);
    pc::poke8(pc::kBiosSeg, pc::kBdaShift2, 0x0C);
    // A key waiting before the alarm is dropped; one typed during the pass stays.
    scripted_keys().type("q");
    scripted_keys().type("k");
    scripted_keys().ready = [] { return scripted_keys().reads == 0 || speaker.divisors.size() >= 10; };
    alarm_until_key();
    EXPECT_EQ(speaker.divisors, one_pass());
    EXPECT_EQ(speaker.tones_off, 2);
    EXPECT_EQ(speaker.port61 & 3, 0);
    ASSERT_EQ(scripted_keys().keys.size(), 1u);
    EXPECT_EQ(scripted_keys().keys.front(), 'k');
    EXPECT_EQ(pc::peek8(pc::kBiosSeg, pc::kBdaShift1), 0);
    EXPECT_EQ(pc::peek8(pc::kBiosSeg, pc::kBdaShift2), 0);
}

TEST_F(Alarm, WithPauseTwentyPassesWhenNoKeyComes) {
    settings.pause_alarm = 1;
    pc::poke8(pc::kBiosSeg, pc::kBdaShift1, 0x04);
    alarm_until_key();
    std::vector<uint16_t> want;
    for (int i = 0; i < 20; ++i) {
        const auto pass = one_pass();
        want.insert(want.end(), pass.begin(), pass.end());
    }
    EXPECT_EQ(speaker.divisors, want);
    EXPECT_EQ(speaker.tones_off, 40);
    EXPECT_EQ(pc::peek8(pc::kBiosSeg, pc::kBdaShift1), 0);
}

TEST_F(Alarm, WithPauseAKeyBetweenPassesEndsIt) {
    settings.pause_alarm = 1;
    const size_t pass = one_pass().size();
    scripted_keys().type("x");
    scripted_keys().ready = [pass] { return speaker.divisors.size() >= 2 * pass + 5; };
    alarm_until_key();
    EXPECT_EQ(speaker.divisors.size(), 3 * pass);
    EXPECT_TRUE(scripted_keys().keys.empty());
}

}  // namespace
}  // namespace screen_test
