#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include <vector>

#include "platform/boot.h"
#include "platform/pc.h"

namespace {

pc::MachineConfig virtual_pc(uint32_t start_tick = 0) {
    pc::MachineConfig cfg;
    cfg.clock = pc::ClockKind::virtual_clock;
    cfg.start_tick = start_tick;
    return cfg;
}

class Core : public ::testing::Test {
  protected:
    void SetUp() override { pc::boot(virtual_pc()); }
};

TEST_F(Core, SegmentOffsetAddressingAliasesAndWordsWrapInTheirSegment) {
    pc::poke8(0x1234, 0x0010, 0xAB);
    EXPECT_EQ(pc::peek8(0x1235, 0x0000), 0xAB);  // 1234:0010 and 1235:0000 are one byte
    pc::poke16(0x2000, 0xFFFF, 0x1122);
    EXPECT_EQ(*pc::mem(pc::far(0x2000, 0xFFFF)), 0x22);
    EXPECT_EQ(*pc::mem(pc::far(0x2000, 0x0000)), 0x11);
    pc::poke32(0x40, 0x6C, 0x01020304);
    EXPECT_EQ(pc::bios_ticks(), 0x01020304u);
    EXPECT_EQ(pc::peek16(0x40, 0x6E), 0x0102);
}

TEST_F(Core, WordAndDoubleWordReadsWrapInTheirSegmentAndAtTheEndOfMemory) {
    // A pattern around each end: byte k of a place is 0x10 + k.
    auto fill = [](uint32_t first, int n) {
        for (int k = 0; k < n; ++k) *pc::mem(first + uint32_t(k)) = uint8_t(0x10 + k);
    };
    fill(0x2FFFC, 4);  // 2000:FFFC..FFFF
    fill(0x20000, 4);  // 2000:0000..0003
    fill(0xFFFFC, 4);  // the last four bytes of memory
    fill(0x00000, 4);  // and the first four
    struct Case {
        uint16_t seg, off;
        uint16_t word;
        uint32_t dword;
    };
    const Case cases[] = {
        {0x2000, 0xFFFC, 0x1110, 0x13121110},  // in one piece
        {0x2000, 0xFFFD, 0x1211, 0x10131211},  // the last byte comes from 2000:0000
        {0x2000, 0xFFFF, 0x1013, 0x12111013},
        {0xF000, 0xFFFC, 0x1110, 0x13121110},  // linear FFFFC: the end of memory, in one piece
        {0xFFFF, 0x000E, 0x1312, 0x11101312},  // linear FFFFE: wraps to linear 0
        {0xFFFF, 0x000F, 0x1013, 0x12111013},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pc::peek16(c.seg, c.off), c.word) << std::hex << c.seg << ':' << c.off;
        EXPECT_EQ(pc::peek32(c.seg, c.off), c.dword) << std::hex << c.seg << ':' << c.off;
    }
}

TEST_F(Core, UnknownPortReadsFF) { EXPECT_EQ(pc::in8(0x1234), 0xFF); }

TEST_F(Core, BiosDataAreaOfADefaultColourMachine) {
    EXPECT_EQ(pc::peek16(0x40, pc::kBdaColumns), 80);
    EXPECT_EQ(pc::peek8(0x40, pc::kBdaEgaInfo) & 0x08, 0);
    EXPECT_NE(pc::peek8(0x40, pc::kBdaEgaInfo), 0);
    EXPECT_EQ(pc::peek16(0x40, 0x02), 0x2F8);  // COM2 base
    pc::MachineConfig mono = virtual_pc();
    mono.adapter = pc::Adapter::monochrome;
    pc::boot(mono);
    EXPECT_EQ(pc::peek8(0x40, pc::kBdaEquipment) & 0x30, 0x30);
    EXPECT_EQ(pc::peek8(0x40, pc::kBdaEgaInfo), 0);
}

TEST_F(Core, TickRateIsAbout18Point2PerSecond) {
    pc::advance_ns(10'000'000'000ull);  // ten seconds
    EXPECT_EQ(pc::bios_ticks(), 182u);  // 10 * 18.2065
    pc::advance_ticks(18);
    EXPECT_EQ(pc::bios_ticks(), 200u);
}

TEST(CoreMidnight, CountRollsOverAt1573040AndSetsTheFlag) {
    pc::boot(virtual_pc(pc::kTicksPerDay - 2));
    pc::advance_ticks(1);
    EXPECT_EQ(pc::bios_ticks(), pc::kTicksPerDay - 1);
    EXPECT_EQ(pc::peek8(0x40, pc::kBdaMidnight), 0);
    pc::advance_ticks(1);
    EXPECT_EQ(pc::bios_ticks(), 0u);
    EXPECT_EQ(pc::peek8(0x40, pc::kBdaMidnight), 1);
    pc::advance_ticks(3);
    EXPECT_EQ(pc::bios_ticks(), 3u);
}

std::vector<int> order;
pc::FarPtr saved_vector;

void hook_a(pc::Regs& r) {
    order.push_back(1);
    r.ax = uint16_t(r.ax + 1);
    pc::call_handler(saved_vector, r);
}
void original(pc::Regs& r) {
    order.push_back(2);
    r.ax = uint16_t(r.ax * 10);
}

TEST_F(Core, VectorsHookSaveCompareAndChain) {
    order.clear();
    pc::FarPtr orig = pc::register_handler(original);
    pc::set_vector(0x60, orig);
    EXPECT_EQ(*pc::mem(0x60 * 4), orig.off & 0xFF);  // the table holds real bytes
    saved_vector = pc::get_vector(0x60);
    pc::FarPtr mine = pc::register_handler(hook_a);
    pc::set_vector(0x60, mine);
    EXPECT_TRUE(pc::get_vector(0x60) == mine);
    EXPECT_FALSE(pc::get_vector(0x60) == orig);
    pc::Regs r;
    r.ax = 4;
    pc::int86(0x60, r);
    EXPECT_EQ(r.ax, 50);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_TRUE(pc::register_handler(hook_a) == mine);  // one routine, one address
    pc::set_vector(0x61, pc::far(0x9000, 0x1234));      // nothing there: a bare IRET
    pc::int86(0x61, r);
    EXPECT_EQ(r.ax, 50);
}

void raises_irq4(pc::Regs& r) {
    r.bx = pc::interrupts_enabled() ? 1 : 0;
    pc::irq_raise(4);
    pc::interrupt_point();  // IF clear inside: nothing is taken here
    pc::irq_lower(4);
}
int irq4_taken = 0;
void count_irq4(pc::Regs&) {
    ++irq4_taken;
    pc::out8(0x20, 0x20);
}

TEST_F(Core, ASoftwareInterruptFollowsTheVectorAtOnceAndPushesTheInterruptFlag) {
    order.clear();
    pc::FarPtr a = pc::register_handler(original);
    pc::set_vector(0x62, a);
    pc::Regs r;
    r.ax = 1;
    pc::int86(0x62, r);
    EXPECT_EQ(r.ax, 10);
    // A program that writes the table's bytes itself, without DOS: the next
    // int already goes to the new address, and back again.
    pc::FarPtr b = pc::register_handler(hook_a);
    saved_vector = a;
    uint8_t* table = pc::mem(0x62 * 4);
    table[0] = uint8_t(b.off), table[1] = uint8_t(b.off >> 8), table[2] = uint8_t(b.seg), table[3] = uint8_t(b.seg >> 8);
    pc::int86(0x62, r);
    EXPECT_EQ(r.ax, 110);
    table[0] = uint8_t(a.off), table[1] = uint8_t(a.off >> 8), table[2] = uint8_t(a.seg), table[3] = uint8_t(a.seg >> 8);
    pc::int86(0x62, r);
    EXPECT_EQ(r.ax, 1100);
    EXPECT_EQ(order, (std::vector<int>{2, 1, 2, 2}));
    // An address taken by a bare IRET gets a routine later: the routine runs.
    pc::FarPtr next = pc::far(0x6100, 0x0100);  // where a segment's first routine lands
    pc::set_vector(0x63, next);
    pc::int86(0x63, r);
    EXPECT_EQ(r.ax, 1100);
    ASSERT_TRUE(pc::register_handler(raises_irq4, 0x6100) == next);

    // The routine runs with IF clear; a request it raised is taken once IF
    // is set again, at the next interrupt point, and IF is as it was.
    irq4_taken = 0;
    pc::set_vector(0x0C, pc::register_handler(count_irq4));
    pc::out8(0x21, uint8_t(pc::in8(0x21) & ~0x10));
    r.bx = 7;
    pc::int86(0x63, r);
    EXPECT_EQ(r.bx, 0) << "IF was clear inside the routine";
    EXPECT_TRUE(pc::interrupts_enabled());
    EXPECT_EQ(irq4_taken, 0);
    pc::interrupt_point();
    EXPECT_EQ(irq4_taken, 1);
    pc::cli();
    pc::int86(0x63, r);
    EXPECT_FALSE(pc::interrupts_enabled());
    pc::interrupt_point();
    EXPECT_EQ(irq4_taken, 1) << "IF clear before the int: still clear after it";
    pc::sti();
    EXPECT_EQ(irq4_taken, 2);
}

int idle_hook_calls = 0;
pc::FarPtr dos_idle_vector;
void idle_hook(pc::Regs& r) {
    ++idle_hook_calls;
    pc::call_handler(dos_idle_vector, r);
}

TEST_F(Core, TheDosIdleCallIsAnInterruptPointAndCanBeHooked) {
    irq4_taken = 0;
    idle_hook_calls = 0;
    pc::set_vector(0x0C, pc::register_handler(count_irq4));
    pc::out8(0x21, uint8_t(pc::in8(0x21) & ~0x10));
    pc::Regs r;
    for (int hooked = 0; hooked < 2; ++hooked) {
        pc::irq_raise(4);
        pc::irq_lower(4);
        uint64_t points = pc::interrupt_points();
        pc::int86(0x28, r);
        EXPECT_EQ(irq4_taken, hooked + 1) << "the request is taken at the int's own point";
        EXPECT_GE(pc::interrupt_points(), points + 1);
        EXPECT_EQ(idle_hook_calls, hooked);
        if (hooked) break;
        // A resident program hooks int 28h and chains to what was there.
        dos_idle_vector = pc::get_vector(0x28);
        pc::set_vector(0x28, pc::register_handler(idle_hook));
    }
}

int timer_seen = 0;
int serial_seen = 0;
bool serial_saw_nested_tick = false;

void test_timer(pc::Regs&) {
    ++timer_seen;
    pc::out8(0x20, 0x20);
}
void test_serial(pc::Regs&) {
    ++serial_seen;
    int before = timer_seen;
    pc::sti();  // a handler that enables interrupts can be interrupted by a higher priority
    pc::advance_ticks(1);
    serial_saw_nested_tick = timer_seen > before;
    pc::out8(0x20, 0x20);
}

TEST_F(Core, MaskingEoiAndNestedInterrupts) {
    timer_seen = serial_seen = 0;
    pc::set_vector(0x08, pc::register_handler(test_timer));
    pc::set_vector(0x0C, pc::register_handler(test_serial));
    pc::out8(0x21, uint8_t(pc::in8(0x21) | 0x10));  // IRQ 4 masked
    pc::irq_raise(4);
    pc::interrupt_point();
    EXPECT_EQ(serial_seen, 0);
    pc::out8(0x21, uint8_t(pc::in8(0x21) & ~0x10));
    pc::irq_lower(4);
    pc::interrupt_point();
    EXPECT_EQ(serial_seen, 1);  // the request stayed latched and runs once unmasked
    EXPECT_TRUE(serial_saw_nested_tick);
    EXPECT_EQ(pc::pic_in_service(), 0);

    // Without EOI a lower priority stays blocked behind the one in service.
    pc::cli();
    pc::irq_raise(4);
    pc::irq_lower(4);
    pc::interrupt_point();
    EXPECT_EQ(serial_seen, 1);  // interrupt flag clear: nothing taken
    pc::sti();
    EXPECT_EQ(serial_seen, 2);
}

int idle_loop_ticks(uint32_t wait) {
    uint32_t start = pc::bios_ticks();
    int spins = 0;
    while (pc::peek32(0x40, 0x6C) - start < wait) ++spins;
    return spins;
}

TEST_F(Core, PollingTheTickCountSleepsToTheNextTick) {
    auto before = pc::stats();
    int spins = idle_loop_ticks(54);
    auto after = pc::stats();
    EXPECT_EQ(pc::bios_ticks(), 54u);
    EXPECT_GE(after.idle_sleeps - before.idle_sleeps, 54u);
    EXPECT_LT(spins, 54 * 400);  // a few hundred looks per tick, not a spin
}

TEST_F(Core, CpuLoopTakesMachineTimeAndTakesTicksOnTheWay) {
    uint64_t t0 = pc::now_ns();
    for (int i = 0; i < 1000; ++i) pc::cpu_loop(200);
    uint64_t spent = pc::now_ns() - t0;
    EXPECT_EQ(spent, 1000ull * 200 * 4000);
    EXPECT_EQ(pc::bios_ticks(), uint32_t(spent * 1193182 / 65536 / 1000000000));
}

}  // namespace

namespace {
TEST(CoreVirtualClock, AWaitThatNeverEndsStopsAtTheLimitInsteadOfSpinning) {
    EXPECT_DEATH(
        {
            pc::MachineConfig cfg;
            cfg.clock = pc::ClockKind::virtual_clock;
            cfg.virtual_time_limit_ns = 60ull * 1000000000;
            pc::boot(cfg);
            for (;;) pc::peek8(0x40, 0x6C);
        },
        "passed its limit");
}
}  // namespace

namespace {

// A part of memory shared through a file: what one side writes the other
// reads, a reset leaves it, and unsharing keeps what it held.
TEST_F(Core, SharedPartOfMemoryLivesInTheFileAndOutlivesAReset) {
    char name[] = "/tmp/coremem.XXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    unlink(name);
    const uint32_t first = 0x1000, end = 0x3000;
    // A file too short for the part is refused and memory stays as it was.
    pc::poke8(0x0100, 0, 0x5A);
    ASSERT_EQ(ftruncate(fd, end - 1), 0);
    EXPECT_FALSE(pc::share_memory(fd, first, end));
    EXPECT_FALSE(pc::memory_shared());
    EXPECT_EQ(pc::peek8(0x0100, 0), 0x5A);
    // So is a part that does not start on a page.
    ASSERT_EQ(ftruncate(fd, end), 0);
    EXPECT_FALSE(pc::share_memory(fd, first + 16, end));

    ASSERT_EQ(pwrite(fd, "abc", 3, first + 0x10), 3);
    ASSERT_TRUE(pc::share_memory(fd, first, end));
    EXPECT_EQ(pc::peek8(0x0101, 0), 'a');  // the file's bytes at their offsets
    EXPECT_EQ(pc::peek8(0x0100, 0), 0);
    pc::poke8(0x0200, 5, 0x77);
    char c = 0;
    ASSERT_EQ(pread(fd, &c, 1, 0x2005), 1);
    EXPECT_EQ(c, 0x77);  // and what the machine writes is the file's

    pc::poke8(0x0000, 0x0FFF, 0x11);  // just below, and just above, the shared part
    pc::poke8(0x0300, 0, 0x22);
    pc::boot(virtual_pc());
    EXPECT_EQ(pc::peek8(0x0200, 5), 0x77);
    EXPECT_EQ(pc::peek8(0x0101, 1), 'b');
    EXPECT_EQ(pc::peek8(0x0000, 0x0FFF), 0);
    EXPECT_EQ(pc::peek8(0x0300, 0), 0);

    pc::unshare_memory();
    EXPECT_FALSE(pc::memory_shared());
    EXPECT_EQ(pc::peek8(0x0200, 5), 0x77);  // kept, now private
    pc::poke8(0x0200, 5, 0x78);
    ASSERT_EQ(pread(fd, &c, 1, 0x2005), 1);
    EXPECT_EQ(c, 0x77);
    close(fd);
    pc::boot(virtual_pc());
    EXPECT_EQ(pc::peek8(0x0200, 5), 0);  // a reset clears it again
}

}  // namespace
