// The memory arena: the chain of memory control blocks, allocation, the
// program loader, the current PSP and keep process.
#include <vector>

#include "support/dos_fixture.h"

namespace mvtest {
namespace {

using pc::dos::MemoryBlock;

std::vector<MemoryBlock> chain() {
    std::vector<MemoryBlock> blocks;
    EXPECT_TRUE(pc::dos::walk_arena(blocks));
    return blocks;
}

pc::Regs call(uint16_t ax, uint16_t bx = 0, uint16_t es = 0, uint16_t dx = 0) {
    pc::Regs r;
    r.ax = ax;
    r.bx = bx;
    r.es = es;
    r.dx = dx;
    return int21(r);
}

// The free block at the top of the chain.
const MemoryBlock& last(const std::vector<MemoryBlock>& blocks) { return blocks.back(); }

TEST_F(DosTest, FreshArenaIsDosTheShellAndOneFreeBlockEndingAt640K) {
    pc::Regs r = call(0x5200);
    EXPECT_EQ(pc::peek16(r.es, uint16_t(r.bx - 2)), kDosFirstMcbSeg);
    auto blocks = chain();
    ASSERT_EQ(blocks.size(), 4u);
    EXPECT_EQ(blocks[0].mcb, kDosFirstMcbSeg);
    EXPECT_EQ(blocks[0].owner, kMcbOwnerDos);
    uint16_t shell = blocks[2].owner;
    EXPECT_EQ(blocks[1].owner, shell);  // the shell's environment, then the shell
    EXPECT_EQ(blocks[2].mcb + 1, shell);
    EXPECT_EQ(pc::peek16(shell, 0), 0x20CD);
    EXPECT_EQ(pc::peek16(shell, kPspEnvironmentOff), blocks[1].mcb + 1);
    for (size_t i = 0; i + 1 < blocks.size(); ++i) {
        EXPECT_EQ(blocks[i].type, kMcbMiddle);
        EXPECT_EQ(blocks[i].mcb + blocks[i].paragraphs + 1, blocks[i + 1].mcb);
    }
    EXPECT_EQ(last(blocks).type, kMcbLast);
    EXPECT_EQ(last(blocks).owner, 0);
    EXPECT_EQ(last(blocks).mcb + last(blocks).paragraphs + 1, kDosArenaEndSeg);
    EXPECT_EQ(call(0x5100).bx, shell);
}

TEST_F(DosTest, LoadedProgramHasItsEnvironmentThenItsPspOwningTheRest) {
    const char* env[] = {"PATH=C:\\BIN", "TEMP=C:\\T", nullptr};
    pc::dos::ProgramLoad load;
    load.tail = " /p=1/tx";
    load.environment = env;
    load.stack_paragraphs = 0x100;
    load.stack_pointer = 0x0F00;
    uint16_t shell = pc::dos::current_psp();
    uint16_t psp = pc::dos::load_program(load);
    ASSERT_NE(psp, 0);
    auto blocks = chain();
    ASSERT_EQ(blocks.size(), 5u);
    const MemoryBlock& env_block = blocks[3];
    const MemoryBlock& program = blocks[4];
    EXPECT_EQ(env_block.owner, psp);
    EXPECT_EQ(program.owner, psp);
    EXPECT_EQ(program.mcb + 1, psp);
    EXPECT_EQ(program.type, kMcbLast);
    EXPECT_EQ(program.mcb + program.paragraphs + 1, kDosArenaEndSeg);

    EXPECT_EQ(pc::peek16(psp, 0), 0x20CD);
    EXPECT_EQ(pc::peek16(psp, kPspParentOff), shell);
    uint16_t env_seg = pc::peek16(psp, kPspEnvironmentOff);
    EXPECT_EQ(env_seg, env_block.mcb + 1);
    EXPECT_EQ(get_string(env_seg, 0), "PATH=C:\\BIN");
    EXPECT_EQ(get_string(env_seg, 12), "TEMP=C:\\T");
    EXPECT_EQ(pc::peek8(env_seg, 22), 0);
    EXPECT_EQ(pc::peek16(env_seg, 23), 1);
    EXPECT_EQ(get_string(env_seg, 25), "C:\\MOLVANE.EXE");
    EXPECT_EQ(get_string(uint16_t(env_block.mcb), kMcbNameOff, 8), "MOLVANE");
    EXPECT_EQ(pc::peek8(psp, kPspTailOff), 8);
    EXPECT_EQ(get_string(psp, kPspTailOff + 1, 8), " /p=1/tx");
    EXPECT_EQ(pc::peek8(psp, kPspTailOff + 9), '\r');

    EXPECT_EQ(call(0x5100).bx, psp);
    EXPECT_EQ(call(0x6200).bx, psp);
    pc::Regs dta = call(0x2F00);
    EXPECT_EQ(dta.es, psp);
    EXPECT_EQ(dta.bx, kPspTailOff);
    EXPECT_EQ(pc::stack_regs().ss, psp + 0x100);
    EXPECT_EQ(pc::stack_regs().sp, 0x0F00);
}

TEST_F(DosTest, LoaderGivesTheProgramAtMostItsMaximum) {
    struct Case {
        uint16_t max;
        bool all;  // everything that is free
    } cases[] = {{0x300, false}, {0x1100, false}, {0xFFFF, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.max);
        SetUp();
        pc::dos::ProgramLoad load;
        load.max_paragraphs = c.max;
        uint16_t psp = pc::dos::load_program(load);
        ASSERT_NE(psp, 0);
        auto blocks = chain();
        const MemoryBlock& program = blocks[4];
        EXPECT_EQ(program.owner, psp);
        if (c.all) {
            EXPECT_EQ(program.type, kMcbLast);
            EXPECT_EQ(program.mcb + program.paragraphs + 1, kDosArenaEndSeg);
        } else {
            EXPECT_EQ(program.paragraphs, c.max);
            ASSERT_EQ(blocks.size(), 6u);
            EXPECT_EQ(last(blocks).owner, 0);  // the rest stays free
        }
    }
}

TEST_F(DosTest, EndOfProcessFreesEveryBlockOfTheProcessAndReturnsToItsParent) {
    uint16_t shell = pc::dos::current_psp();
    pc::dos::ProgramLoad load;
    load.max_paragraphs = 0x300;
    uint16_t psp = pc::dos::load_program(load);
    ASSERT_NE(psp, 0);
    ASSERT_NE(call(0x4800, 0x40).ax, 0);
    ASSERT_NE(call(0x4800, 0x20).ax, 0);
    auto owned = [](uint16_t owner) {
        int n = 0;
        for (const MemoryBlock& b : chain()) n += b.owner == owner;
        return n;
    };
    EXPECT_EQ(owned(psp), 4);  // environment, program, two blocks
    const int dos_blocks = owned(kMcbOwnerDos), shell_blocks = owned(shell);
    pc::dos::end_process(psp);
    EXPECT_EQ(owned(psp), 0);
    EXPECT_EQ(pc::dos::current_psp(), shell);
    // DOS's own blocks and the shell's are never given up.
    pc::dos::end_process(shell);
    pc::dos::end_process(kMcbOwnerDos);
    EXPECT_EQ(owned(kMcbOwnerDos), dos_blocks);
    EXPECT_EQ(owned(shell), shell_blocks);
    // The freed memory is whole again for the next program.
    EXPECT_EQ(call(0x4800, 0xFFFF).bx, kDosArenaEndSeg - chain()[3].mcb - 1);

    // 4Ch does the same and ends the process with its code.
    ASSERT_NE(pc::dos::load_program({}), 0);
    EXPECT_EXIT(call(0x4C03), ::testing::ExitedWithCode(3), "");
}

TEST_F(DosTest, AllocationIsFirstFitAndFreedNeighboursJoin) {
    uint16_t psp = pc::dos::load_program({});
    ASSERT_NE(psp, 0);
    // The program holds all memory: nothing is left until it shrinks.
    pc::Regs r = call(0x4800, 0x10);
    EXPECT_TRUE(r.carry());
    EXPECT_EQ(r.ax, kDosErrNoMemory);
    EXPECT_EQ(r.bx, 0);
    EXPECT_FALSE(call(0x4A00, 0x300, psp).carry());
    uint16_t top_free = last(chain()).paragraphs;

    uint16_t a = call(0x4800, 0x40).ax;
    uint16_t b = call(0x4800, 0x20).ax;
    EXPECT_EQ(a, psp + 0x300 + 1);
    EXPECT_EQ(b, a + 0x40 + 1);
    EXPECT_EQ(pc::peek16(uint16_t(a - 1), kMcbOwnerOff), psp);

    EXPECT_FALSE(call(0x4900, 0, a).carry());
    // The hole left by A takes a smaller block first.
    uint16_t c = call(0x4800, 0x10).ax;
    EXPECT_EQ(c, a);
    // Too big for anything: carry, and the largest free block in BX.
    r = call(0x4800, 0xFFFF);
    EXPECT_TRUE(r.carry());
    EXPECT_EQ(r.bx, top_free - 0x40 - 1 - 0x20 - 1);

    EXPECT_FALSE(call(0x4900, 0, c).carry());
    EXPECT_FALSE(call(0x4900, 0, b).carry());
    // A's, B's and the top free block join again at the next allocation.
    r = call(0x4800, 0xFFFF);
    EXPECT_EQ(r.bx, top_free);
    auto blocks = chain();
    EXPECT_EQ(last(blocks).owner, 0);
    EXPECT_EQ(last(blocks).paragraphs, top_free);
    EXPECT_EQ(last(blocks).mcb + last(blocks).paragraphs + 1, kDosArenaEndSeg);
}

TEST_F(DosTest, ResizeGrowsIntoFreeMemoryOnlyAndBadBlocksAreRefused) {
    uint16_t psp = pc::dos::load_program({});
    ASSERT_FALSE(call(0x4A00, 0x200, psp).carry());
    uint16_t a = call(0x4800, 0x40).ax;
    ASSERT_NE(a, 0);
    // The program's block cannot grow over A: carry, and how far it could.
    pc::Regs r = call(0x4A00, 0x300, psp);
    EXPECT_TRUE(r.carry());
    EXPECT_EQ(r.ax, kDosErrNoMemory);
    EXPECT_EQ(r.bx, 0x200);
    // A grows upward into the free block above it.
    EXPECT_FALSE(call(0x4A00, 0x80, a).carry());
    EXPECT_EQ(pc::peek16(uint16_t(a - 1), kMcbSizeOff), 0x80);
    for (uint16_t bad : {uint16_t(a + 1), uint16_t(0), uint16_t(0xB800)}) {
        EXPECT_EQ(call(0x4900, 0, bad).ax, kDosErrBadBlock) << bad;
        EXPECT_TRUE(call(0x4A00, 1, bad).carry()) << bad;
    }
    chain();
}

TEST_F(DosTest, BrokenChainIsReportedNotWalkedForever) {
    uint16_t psp = pc::dos::load_program({});
    ASSERT_FALSE(call(0x4A00, 0x200, psp).carry());
    uint16_t top = last(chain()).mcb;
    pc::poke8(top, 0, 'X');
    std::vector<MemoryBlock> blocks;
    EXPECT_FALSE(pc::dos::walk_arena(blocks));
    EXPECT_EQ(call(0x4800, 0x10).ax, kDosErrArenaTrashed);
    // A chain that points back at itself ends too.
    pc::poke8(top, 0, kMcbMiddle);
    pc::poke16(top, kMcbSizeOff, uint16_t(0x10000 - 1));
    EXPECT_FALSE(pc::dos::walk_arena(blocks));
}

TEST_F(DosTest, SetPspWritesEveryPlaceDosHasAndGetPspReadsIt) {
    for (uint8_t places : {0, 1, 2}) {
        SCOPED_TRACE(int(places));
        pc::dos::set_psp_places(places);
        call(0x5000, 0x1234);
        EXPECT_EQ(call(0x5100).bx, 0x1234);
        EXPECT_EQ(pc::peek16(kDosDataSeg, kDosPspPlace1Off), places >= 1 ? 0x1234 : 0);
        EXPECT_EQ(pc::peek16(kDosDataSeg, kDosPspPlace2Off), places >= 2 ? 0x1234 : 0);
        if (places) {
            // A program that writes the place itself is DOS's current process.
            pc::poke16(kDosDataSeg, kDosPspPlace1Off, 0x4321);
            EXPECT_EQ(call(0x6200).bx, 0x4321);
        }
    }
}

struct KeepProbe {
    static inline int calls = 0;
    static inline uint8_t code = 0xFF;
    static inline uint8_t indos = 0xFF;
    static inline uint16_t psp_during = 0;
    static inline bool interrupts = false;
    static int loop(uint8_t c) {
        ++calls;
        interrupts = pc::interrupts_enabled();
        code = c;
        indos = pc::peek8(kDosDataSeg, kDosInDosOff);
        psp_during = pc::dos::current_psp();
        return 7;
    }
};

TEST_F(DosTest, KeepProcessKeepsTheBlockAndHandsControlToTheLoop) {
    uint16_t shell = pc::dos::current_psp();
    uint16_t psp = pc::dos::load_program({});
    // No loop: nothing kept, carry set, the program goes on.
    pc::Regs r = call(0x3100, 0, 0, 691);
    EXPECT_TRUE(r.carry());
    EXPECT_EQ(pc::dos::current_psp(), psp);
    EXPECT_EQ(pc::peek16(uint16_t(psp - 1), kMcbSizeOff), kDosArenaEndSeg - psp);

    KeepProbe::calls = 0;
    pc::dos::set_keep_loop(KeepProbe::loop);
    r = call(0x3103, 0, 0, 691);
    EXPECT_FALSE(r.carry());
    EXPECT_EQ(r.ax, 7);
    EXPECT_EQ(KeepProbe::calls, 1);
    EXPECT_EQ(KeepProbe::code, 3);
    EXPECT_EQ(KeepProbe::indos, 0);  // the loop runs outside DOS, as the shell does
    EXPECT_EQ(KeepProbe::psp_during, shell);
    EXPECT_TRUE(KeepProbe::interrupts);
    EXPECT_EQ(pc::peek16(uint16_t(psp - 1), kMcbSizeOff), 691);
    EXPECT_EQ(pc::peek16(uint16_t(psp - 1), kMcbOwnerOff), psp);
    auto blocks = chain();
    EXPECT_EQ(last(blocks).mcb, psp + 691);
    EXPECT_EQ(last(blocks).owner, 0);
    // The environment stays: the resident copy frees it itself.
    EXPECT_EQ(pc::peek16(uint16_t(pc::peek16(psp, kPspEnvironmentOff) - 1), kMcbOwnerOff), psp);
}

}  // namespace
}  // namespace mvtest
