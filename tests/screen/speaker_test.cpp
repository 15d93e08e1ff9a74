/*
 * Checks the speaker tones, the calibrated delay and the alarm built from them. The machine
 * records each tone with its divisor and its start and end time, and the tests compare that record
 * with a list worked out here. Keys come from the scripted keyboard, whose ready condition can
 * look at the number of tones played, so a key arrives at a chosen point of a pass.
 */
#include "screen/speaker.h"

#include <vector>

#include "platform/bios/bios.h"
#include "platform/devices/keyboard.h"
#include "platform/devices/pc_speaker.h"
#include "screen_fixture.h"

namespace mvtest {
namespace {

std::vector<uint32_t> divisors_played() {
    std::vector<uint32_t> d;
    for (const pc::Tone& t : pc::speaker_tones()) d.push_back(t.divisor);
    return d;
}

// The divisors of one alarm pass: six pairs of 880 and 440 Hz (1356 and 2712), then a sweep from
// 300 to 3000 Hz in steps of 50. That is 12 + 55 = 67 tones.
std::vector<uint32_t> one_pass() {
    std::vector<uint32_t> d;
    for (int i = 0; i < 6; ++i) {
        d.push_back(1193280 / 880);
        d.push_back(1193280 / 440);
    }
    for (uint32_t f = 300; f <= 3000; f += 50) d.push_back(1193280 / f);
    return d;
}

class Alarm : public MachineTest {
  protected:
    void SetUp() override {
        MachineTest::SetUp();
        install_scripted_keys();
        // At 0 a delay takes no time, so a test gets real delays only once the calibration has
        // run.
        loops_per_unit = 0;
    }
};

TEST_F(Alarm, ToneProgramsTheDivisorAndKeepsTheOtherPortBits) {
    // Sounding sets the two low bits, 0x8C to 0x8F. The saved value must stay 0x8C although the
    // later tone_on calls find the port already at 0x8F, or tone_off could not silence it.
    pc::out8(0x61, 0x8C);  // gate and speaker off, other bits set
    for (uint16_t f = 300; f <= 3000; f = uint16_t(f + 50)) tone_on(f);
    EXPECT_TRUE(pc::speaker_sounding());
    EXPECT_EQ(pc::port61_value(), 0x8F);
    EXPECT_EQ(speaker_off_value, 0x8C);
    tone_off();
    EXPECT_FALSE(pc::speaker_sounding());
    EXPECT_EQ(pc::port61_value(), 0x8C);
    std::vector<uint32_t> want;
    for (uint32_t f = 300; f <= 3000; f += 50) want.push_back(1193280 / f);
    EXPECT_EQ(divisors_played(), want);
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
    // Midnight falls inside the calibration, which needs at least 4 ticks. The count returns to 0
    // there, so waiting for a plain higher tick number would never end.
    cfg.start_tick = pc::kTicksPerDay - 3;
    pc::boot(cfg);
    calibrate_delay();
    EXPECT_LT(pc::bios_ticks(), 10u);
}

TEST_F(Alarm, WithoutPauseOnePassAndAKeyStaysInTheBuffer) {
    settings.pause_alarm = 0;
    // Shift and lock bits are set in both bytes beforehand, so the zeros checked after the alarm
    // show that it cleared them.
    pc::poke8(pc::kBiosSeg, pc::kBdaShift1, 0x47);
    pc::poke8(pc::kBiosSeg, pc::kBdaShift2, 0x0C);
    // A key waiting before the alarm is dropped; one typed during the pass stays.
    scripted_keys().type("q");
    scripted_keys().type("k");
    // The q is ready at once. The k shows up only after ten tones, so the emptying of the buffer
    // before the alarm cannot take it as well.
    scripted_keys().ready = [] { return scripted_keys().reads == 0 || pc::speaker_tones().size() >= 10; };
    alarm_until_key();
    EXPECT_EQ(divisors_played(), one_pass());
    EXPECT_FALSE(pc::speaker_sounding());
    ASSERT_EQ(scripted_keys().keys.size(), 1u);
    EXPECT_EQ(scripted_keys().keys.front(), 'k');
    EXPECT_EQ(pc::peek8(pc::kBiosSeg, pc::kBdaShift1), 0);
    EXPECT_EQ(pc::peek8(pc::kBiosSeg, pc::kBdaShift2), 0);

    // The warble, the pause and the sweep last what their delay units say.
    const auto& tones = pc::speaker_tones();
    const double unit_ms = loops_per_unit * 200 * 0.004;  // one inner loop: 200 steps of 4 us
    auto length_ms = [&](size_t i) { return double(tones[i].end_ns - tones[i].start_ns) / 1e6; };
    EXPECT_NEAR(length_ms(0), 4 * unit_ms, 1.0);
    EXPECT_NEAR(length_ms(1), 6 * unit_ms, 1.0);
    // Tones 0 to 11 are the warble and tone 12 opens the sweep, so this gap is the pause between
    // them.
    EXPECT_NEAR(double(tones[12].start_ns - tones[11].end_ns) / 1e6, 15 * unit_ms, 1.0);
    EXPECT_NEAR(length_ms(tones.size() - 1), unit_ms, 1.0);
    // Warble 6 * (4 + 6) = 60 units, pause 15, sweep 55: 130 units of about 10 ms, roughly 1300
    // ms.
    const double pass_ms = double(tones.back().end_ns - tones.front().start_ns) / 1e6;
    EXPECT_GT(pass_ms, 1100.0);
    EXPECT_LT(pass_ms, 1500.0);
}

// Without a key the repeats stop by themselves after 20 passes, 20 * 67 = 1340 tones.
TEST_F(Alarm, WithPauseTwentyPassesWhenNoKeyComes) {
    settings.pause_alarm = 1;
    pc::poke8(pc::kBiosSeg, pc::kBdaShift1, 0x04);
    alarm_until_key();
    std::vector<uint32_t> want;
    for (int i = 0; i < 20; ++i) {
        const auto pass = one_pass();
        want.insert(want.end(), pass.begin(), pass.end());
    }
    EXPECT_EQ(divisors_played(), want);
    EXPECT_FALSE(pc::speaker_sounding());
    EXPECT_EQ(pc::peek8(pc::kBiosSeg, pc::kBdaShift1), 0);
}

TEST_F(Alarm, WithPauseAKeyBetweenPassesEndsIt) {
    settings.pause_alarm = 1;
    const size_t pass = one_pass().size();
    scripted_keys().type("x");
    // Ready from tone 2 * 67 + 5 = 139 on, early in the third pass. That pass is still played to
    // its end, and the key that stops the alarm is taken from the buffer.
    scripted_keys().ready = [pass] { return pc::speaker_tones().size() >= 2 * pass + 5; };
    alarm_until_key();
    EXPECT_EQ(pc::speaker_tones().size(), 3 * pass);
    EXPECT_TRUE(scripted_keys().keys.empty());
}

TEST_F(Alarm, AKeyOnTheRealKeyboardEndsTheRepeatsAfterItsPass) {
    pc::boot(virtual_machine());  // the machine's own keyboard behind int 16h
    settings.pause_alarm = 1;
    // It arrives after the alarm has emptied the buffer, so it is not dropped but ends the
    // repeats.
    pc::keyboard_type("x");  // reaches the BIOS buffer a few milliseconds into the first pass
    alarm_until_key();
    EXPECT_EQ(divisors_played(), one_pass());
    EXPECT_EQ(pc::keyboard_buffered(), 0u);
}

}  // namespace
}  // namespace mvtest
