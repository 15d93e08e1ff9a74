// A device that waits for the program's turn rather than for a time is
// served at the program's next sti, or after the points it gave, never before.
#include <gtest/gtest.h>

#include "platform/boot.h"
#include "platform/pc.h"

namespace {

struct Waiter final : pc::Device {
    int served = 0;
    uint64_t due = UINT64_MAX;
    uint64_t next_event_ns() override { return due; }
    void service(uint64_t) override { ++served; }
};

struct Case {
    const char* name;
    uint32_t points;     // what the device gives
    int sti_after;       // interrupt points before the program's sti (-1: none)
    int served_at;       // the point (1-based, the sti counted) at which it is served
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Turn : public ::testing::TestWithParam<Case> {
  protected:
    void SetUp() override {
        pc::MachineConfig cfg;
        cfg.clock = pc::ClockKind::virtual_clock;
        pc::boot(cfg);
        pc::add_device(&waiter);
        pc::interrupt_point();  // the machine has read every device
    }
    void TearDown() override { pc::remove_device(&waiter); }
    Waiter waiter;
};

TEST_P(Turn, ServedAtTheStiOrAfterItsPointsOnce) {
    const Case& c = GetParam();
    pc::reschedule_at_turn(&waiter, c.points);
    int point = 0;
    while (point < 64) {
        ++point;
        if (c.sti_after >= 0 && point == c.sti_after + 1) {
            pc::cli();
            pc::sti();
        } else {
            pc::interrupt_point();
        }
        if (waiter.served) break;
    }
    EXPECT_EQ(waiter.served, 1);
    EXPECT_EQ(point, c.served_at);
    for (int i = 0; i < 64; ++i) pc::interrupt_point();
    EXPECT_EQ(waiter.served, 1) << "a turn is served once";
}

INSTANTIATE_TEST_SUITE_P(Cases, Turn,
                         ::testing::Values(Case{"StiFirst", 32, 5, 6}, Case{"StiAtOnce", 32, 0, 1},
                                           Case{"NoSti", 32, -1, 32}, Case{"PointsFirst", 4, 10, 4},
                                           Case{"ZeroPoints", 0, -1, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
