// The DOS client's vector, DTA, break, InDOS, PSP, memory and keep calls
// reach the virtual PC's DOS and give back what it answers.
#include "dos_client/dos_client.h"
#include "support/dos_fixture.h"

namespace mvtest {
namespace {

void nothing(pc::Regs&) {}
// Adding 40 makes the result recognisable: code 2 must come back as 42.
int keep_status(uint8_t code) { return 40 + code; }

TEST_F(DosTest, ClientVectorDtaBreakAndInDosCalls) {
    pc::FarPtr mine = pc::register_handler(nothing, 0x2000);
    pc::FarPtr old = dos_get_vector(0x1B);
    dos_set_vector(0x1B, mine);
    EXPECT_EQ(pc::get_vector(0x1B), mine);
    EXPECT_EQ(dos_get_vector(0x1B), mine);
    dos_set_vector(0x1B, old);

    dos_set_dta(pc::far(0x3000, 0x0200));
    EXPECT_EQ(dos_get_dta(), pc::far(0x3000, 0x0200));
    for (uint8_t on : {1, 0}) {
        dos_set_break_state(on);
        EXPECT_EQ(dos_get_break_state(), on);
    }
    EXPECT_EQ(dos_indos_address(), pc::far(kDosDataSeg, kDosInDosOff));
    EXPECT_EQ(pc::peek8(kDosDataSeg, kDosInDosOff), 0);
}

TEST_F(DosTest, ClientPspMemoryAndKeepCalls) {
    pc::FarPtr lol = dos_list_of_lists();
    EXPECT_EQ(pc::peek16(lol.seg, uint16_t(lol.off - 2)), kDosFirstMcbSeg);
    uint16_t psp = pc::dos::load_program({});
    EXPECT_EQ(dos_get_psp(), psp);
    dos_set_psp(uint16_t(psp + 1));
    EXPECT_EQ(dos_get_psp(), psp + 1);
    dos_set_psp(psp);

    // Starts at 1 so that the 0 below must come from the call. The loaded program owns the free
    // memory, so the allocation fails until its block is shrunk.
    uint16_t largest = 1;
    EXPECT_EQ(dos_allocate(0x10, &largest), 0);
    EXPECT_EQ(largest, 0);
    EXPECT_TRUE(dos_resize_memory(psp, 0x400));
    uint16_t block = dos_allocate(0x10);
    // The program's block ends at psp + 0x400, where the new block's one-paragraph control block
    // goes, so the memory itself starts at psp + 0x401.
    EXPECT_EQ(block, psp + 0x401);
    EXPECT_TRUE(dos_free_memory(block));
    EXPECT_FALSE(dos_free_memory(uint16_t(block + 3)));
    EXPECT_FALSE(dos_resize_memory(psp, 0xF000));

    // Without a keep loop set the call returns -1; with one, it returns the loop's status.
    EXPECT_EQ(dos_keep_process(0, 0x100), -1);
    pc::dos::set_keep_loop(keep_status);
    EXPECT_EQ(dos_keep_process(2, 0x100), 42);
    // The control block lies one paragraph below the PSP; its size is now the 0x100 paragraphs
    // kept, down from 0x400.
    EXPECT_EQ(pc::peek16(uint16_t(psp - 1), kMcbSizeOff), 0x100);
}

}  // namespace
}  // namespace mvtest
