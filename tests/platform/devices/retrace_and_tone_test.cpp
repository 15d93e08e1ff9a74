#include <gtest/gtest.h>

#include <cmath>

#include "platform/devices/keyboard.h"
#include "platform/devices/pc_speaker.h"
#include "platform/devices/video_adapter.h"
#include "support/bios_test_pc.h"

namespace {

constexpr uint64_t kMs = 1'000'000;

TEST(Retrace, StatusBitFollowsTheAdaptersLineRate) {
    struct Case {
        pc::Adapter adapter;
        double line_khz;
        int lines_per_frame, visible_lines;
    } cases[] = {
        {pc::Adapter::ega_colour, 31.47, 449, 400},
        {pc::Adapter::cga_colour, 15.70, 262, 200},
        {pc::Adapter::monochrome, 18.43, 370, 350},
    };
    for (const Case& c : cases) {
        mvtest::boot_virtual(c.adapter);
        EXPECT_NEAR(1e6 / pc::video_line_period_ns(), c.line_khz, 0.02);
        // Walk one second edge by edge: every line has one retrace, every frame one vertical.
        int rising = 0, vertical = 0;
        uint64_t t = 0;
        uint8_t prev = pc::video_status_at(0);
        while (t < 1'000'000'000) {
            uint64_t next = pc::video_next_status_change(t);
            ASSERT_GT(next, t);
            uint8_t now = pc::video_status_at(next);
            ASSERT_NE(now, prev) << "an edge changes the register";
            ASSERT_EQ(pc::video_status_at(next - 1), prev) << "and nothing changes before it";
            if ((now & 1) && !(prev & 1)) ++rising;
            if ((now & 8) && !(prev & 8)) ++vertical;
            prev = now;
            t = next;
        }
        const double frames = 1e9 / (pc::video_line_period_ns() * c.lines_per_frame);
        // A retrace starts at the end of every visible line; the vertical one joins the last.
        EXPECT_NEAR(rising, frames * c.visible_lines, c.visible_lines + 1);
        if (c.adapter != pc::Adapter::monochrome) {
            EXPECT_NEAR(vertical, frames, 1.0);
        }
    }
}

// The snow-safe wait of a CGA writer: out of any retrace, then into the next.
void wait_for_retrace(uint16_t port) {
    while (pc::in8(port) & 1) {}
    while (!(pc::in8(port) & 1)) {}
}

TEST(Retrace, WaitingForRetracesSleepsToEachEdgeOnTheVirtualClock) {
    mvtest::boot_virtual(pc::Adapter::cga_colour);
    const uint64_t t0 = pc::now_ns();
    const auto sleeps = pc::stats().idle_sleeps;
    for (int i = 0; i < 100; ++i) wait_for_retrace(0x3DA);
    const double lines = double(pc::now_ns() - t0) / pc::video_line_period_ns();
    // 100 lines, give or take the vertical retrace the walk may cross.
    EXPECT_GE(lines, 99.0);
    EXPECT_LE(lines, 100.0 + 63.0);
    EXPECT_GT(pc::stats().idle_sleeps, sleeps);
    // The monochrome port answers on a colour machine too, instead of hanging a writer on 0xFF.
    wait_for_retrace(0x3BA);
}

TEST(Retrace, AnUnwatchedStatusRegisterDoesNotWakeAnIdleMachine) {
    mvtest::boot_virtual();
    pc::in8(0x3DA);
    const uint32_t start = pc::bios_ticks();
    const auto sleeps = pc::stats().idle_sleeps;
    while (pc::peek32(0x40, 0x6C) < start + 18) {}
    EXPECT_LT(pc::stats().idle_sleeps - sleeps, 40u) << "one sleep per tick, not one per scan line";
}

void tone_on(uint16_t frequency) {
    uint32_t divisor = 1193280u / frequency;
    pc::out8(0x43, 0xB6);
    pc::out8(0x42, uint8_t(divisor));
    pc::out8(0x42, uint8_t(divisor >> 8));
    pc::out8(0x61, uint8_t(pc::in8(0x61) | 0x03));
}

TEST(Speaker, EveryToneIsRecordedWithDivisorFrequencyAndTime) {
    mvtest::boot_virtual();
    pc::out8(0x61, 0x0C);  // the other bits of port 0x61 are kept by the speaker's writes
    for (uint16_t f = 300; f <= 3000; f += 50) {
        tone_on(f);
        pc::advance_ns(10 * kMs);
    }
    EXPECT_TRUE(pc::speaker_sounding());
    pc::out8(0x61, uint8_t(pc::in8(0x61) & ~0x03));
    EXPECT_FALSE(pc::speaker_sounding());
    EXPECT_EQ(pc::in8(0x61), 0x0C);

    const auto& tones = pc::speaker_tones();
    ASSERT_EQ(tones.size(), 55u);
    for (size_t i = 0; i < tones.size(); ++i) {
        uint16_t f = uint16_t(300 + 50 * i);
        EXPECT_EQ(tones[i].divisor, 1193280u / f);
        EXPECT_DOUBLE_EQ(tones[i].hz, double(pc::kPitHz) / tones[i].divisor);
        EXPECT_NEAR(tones[i].hz, f, f * 0.003);
        EXPECT_EQ(tones[i].start_ns, i * 10 * kMs);
        EXPECT_EQ(tones[i].end_ns, (i + 1) * 10 * kMs);
    }
}

TEST(Speaker, GateAndSpeakerBitsBothMatterAndTheCountIsReadable) {
    mvtest::boot_virtual();
    pc::out8(0x43, 0xB6);
    pc::out8(0x42, 0x00);
    pc::out8(0x42, 0x00);  // a count of 0 is 65536
    pc::out8(0x61, 0x01);  // gate only: silent
    EXPECT_TRUE(pc::speaker_tones().empty());
    pc::out8(0x61, 0x03);
    ASSERT_EQ(pc::speaker_tones().size(), 1u);
    EXPECT_EQ(pc::speaker_tones()[0].divisor, 65536u);
    pc::advance_ns(1 * kMs);
    pc::out8(0x43, 0x80);  // latch channel 2: it has counted down for a millisecond
    uint16_t count = uint16_t(pc::in8(0x42) | (pc::in8(0x42) << 8));
    EXPECT_NEAR(count, 65536 - 1193, 2);
    pc::out8(0x43, 0x36);  // channel 0 belongs to the system clock: ignored here
    pc::out8(0x61, 0x02);
    EXPECT_FALSE(pc::speaker_sounding());
    EXPECT_EQ(pc::speaker_tones()[0].end_ns, pc::now_ns());
}

TEST(Speaker, TheBellRingsAtMostOnceASecond) {
    mvtest::boot_virtual();
    for (int i = 0; i <= 30; ++i) {  // a tone every 100 ms for 3 s
        tone_on(880);
        pc::out8(0x61, uint8_t(pc::in8(0x61) & ~0x03));
        pc::advance_ns(100 * kMs);
    }
    EXPECT_EQ(pc::speaker_tones().size(), 31u);
    EXPECT_EQ(pc::speaker_bells(), 4u);

    pc::MachineConfig quiet = mvtest::virtual_config();
    quiet.bell = false;
    pc::boot(quiet);
    tone_on(440);
    EXPECT_EQ(pc::speaker_tones().size(), 1u);
    EXPECT_EQ(pc::speaker_bells(), 0u);
}

}  // namespace
