// Finding a resident copy in the memory control block chain, and going
// resident: what is recorded, the vectors in order, the size kept.
#include <vector>

#include "dos_client/dos_client.h"
#include "resident/resident_fixture.h"

namespace mvtest {
namespace {

// Seven letters and the terminator fill the array. The foreign signature differs only in the last
// letter, so a search that compared fewer than seven would take it for ours.
constexpr char kOurs[8] = "MOLVANE";
constexpr char kForeign[8] = "MOLVANX";

// A later start: its own PSP loaded above whatever `setup` left in the arena.
int16_t later_start_finds() {
    // EXPECT, not ASSERT: the fatal form returns without a value and does not compile in a
    // function with a result.
    EXPECT_TRUE(start_program_image("", nullptr));
    return find_resident_copy("MOLVANE");
}

TEST_F(ResidentTest, FindResidentCopyOverTheChain) {
    struct Case {
        const char* what;
        // Placed in the order listed. The expected result is 0 for no copy, 1 for a copy found
        // with its flag clear, and 2 for one whose set flag the search has cleared.
        std::vector<std::pair<const char*, uint16_t>> below;  // signature and removal_failed of each program
        int16_t result;
        int cleared;  // index of the copy whose flag must read 0 afterwards, -1 none
    } cases[] = {
        {"nothing below: the walk reaches our own environment block", {}, 0, -1},
        {"a copy below", {{kOurs, 0}}, 1, -1},
        {"a copy whose removal failed is revived", {{kOurs, 1}}, 2, 0},
        {"another kind of resident program is skipped", {{kForeign, 0}}, 0, -1},
        {"skipped, then found", {{kForeign, 1}, {kOurs, 0}}, 1, -1},
        {"the first copy found answers", {{kOurs, 1}, {kOurs, 0}}, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs an arena without the programs of the case before, so the fixture is set
        // up again inside the loop.
        SetUp();
        std::vector<uint16_t> psps;
        for (const auto& [signature, failed] : c.below) psps.push_back(place_program("C:\\TSR.EXE", signature, failed));
        // A free block among them is skipped too (owner 0).
        uint16_t hole = dos_allocate(0x20);
        ASSERT_NE(hole, 0);
        ASSERT_TRUE(dos_free_memory(hole));
        EXPECT_EQ(later_start_finds(), c.result);
        for (size_t i = 0; i < psps.size(); ++i) {
            uint16_t data = uint16_t(psps[i] + kDataParagraphs);
            // Flags other than the cleared one must keep their value. In "skipped, then found" the
            // foreign program's 1 stays 1, which shows the search does not write to programs it
            // passes over.
            uint16_t expected = int(i) == c.cleared ? 0 : c.below[i].second;
            EXPECT_EQ(peek_word(data, kRemovalFailedOff), expected) << i;
        }
    }
}

TEST_F(ResidentTest, ACopyAboveThisOneIsNotFound) {
    // The copy lies above: our PSP's blocks come first in the chain and end the walk.
    ASSERT_TRUE(start_program_image("", nullptr));
    // Resized to 0x400 paragraphs (16 KB) so that the next program can be placed above this one;
    // the EXPECT_GT below confirms that it was.
    ASSERT_TRUE(dos_resize_memory(program_psp, 0x400));
    uint16_t own = program_psp;
    uint16_t above = place_program("C:\\MOLVANE.EXE", kOurs, 1);
    EXPECT_GT(above, own);
    EXPECT_EQ(find_resident_copy_of("MOLVANE", own, uint16_t(own + kDataParagraphs)), 0);
    // The copy was placed with its flag set, so a walk that went on past our own blocks would have
    // cleared it and returned 2.
    EXPECT_EQ(peek_word(uint16_t(above + kDataParagraphs), kRemovalFailedOff), 1);
}

TEST_F(ResidentTest, ResidentSizeFromStackTopDataSegmentAndHeapReserve) {
    // (910 + 50) / 16 = 60 paragraphs up to the stack top, plus 375, plus the 0x1100 - 0x1000 =
    // 256 between the two segments, gives 691.
    EXPECT_EQ(resident_paragraphs(910, 0x1100, 0x1000), 691);
    // Divisions truncate in 16 bits: 0xFFF0 + 50 wraps.
    EXPECT_EQ(resident_paragraphs(0xFFF0, 0x1100, 0x1000), uint16_t(0x0022 / 16 + 375 + 256));
}

// Stands in for DOS function 25h: notes the vector number from AL, then really sets the vector to
// DS:DX, so the hooks work as usual. The list is static and outlives a test, hence the clear
// before use.
struct Recorded {
    static inline std::vector<uint8_t> set_vectors;
    static void set_vector(pc::Regs& r) {
        set_vectors.push_back(r.al());
        pc::set_vector(r.al(), pc::far(r.ds, r.dx));
    }
};

TEST_F(ResidentTest, GoResidentRecordsHooksInOrderAndKeeps691Paragraphs) {
    pc::dos::set_function(0x25, Recorded::set_vector);
    Recorded::set_vectors.clear();
    const pc::FarPtr before[5] = {pc::get_vector(0x28), pc::get_vector(0x09), pc::get_vector(0x13),
                                  pc::get_vector(0x10), pc::get_vector(0x08)};
    uint16_t kept = 0, psp_during = 0;
    std::vector<uint8_t> hooked_in_session;
    int status = resident_session(
        [&] {
            // The callback copies what holds while the session runs. The memory control block lies
            // one paragraph below the PSP, hence program_psp - 1. Copying the vector list here
            // keeps out anything set after the callback.
            kept = pc::peek16(uint16_t(program_psp - 1), kMcbSizeOff);
            psp_during = pc::dos::current_psp();
            hooked_in_session = Recorded::set_vectors;
            return 5;
        },
        910);
    EXPECT_EQ(status, 5);
    EXPECT_EQ(popup_stack_top, 910);
    EXPECT_EQ(program_ss, program_psp + 256);
    EXPECT_EQ(kept, 691);
    EXPECT_NE(psp_during, program_psp);  // DOS went back to the shell
    EXPECT_EQ(indos_ptr, pc::far(kDosDataSeg, kDosInDosOff));
    EXPECT_EQ(own_dta, pc::far(program_psp, 0x80));
    // The order counts, not just the set. 08h is not in the list, so up to the callback the timer
    // vector had not been set through function 25h, though it is found hooked below.
    EXPECT_EQ(hooked_in_session, (std::vector<uint8_t>{0x28, 0x09, 0x13, 0x10}));
    const pc::IntHandler handlers[4] = {on_dos_idle, on_key_interrupt, on_disk_call, on_video_call};
    const uint8_t numbers[4] = {0x28, 0x09, 0x13, 0x10};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(pc::get_vector(numbers[i]), resident_handler(handlers[i])) << int(numbers[i]);
        EXPECT_FALSE(pc::get_vector(numbers[i]) == before[i]);
    }
    EXPECT_EQ(scroll_line.timer_hooked, 1);
    EXPECT_EQ(pc::handler_at(pc::get_vector(0x08)), on_timer_tick);
    EXPECT_EQ(scroll_line.scroll_on, 0);
    EXPECT_TRUE(vectors_still_ours());
}

TEST_F(ResidentTest, WithNowhereToStayGoResidentComesBackWithEveryVectorAsItWas) {
    ASSERT_TRUE(start_program_image("", nullptr));
    const uint8_t numbers[5] = {0x28, 0x09, 0x13, 0x10, 0x08};
    pc::FarPtr before[5];
    for (int i = 0; i < 5; ++i) before[i] = pc::get_vector(numbers[i]);
    const uint16_t size_before = pc::peek16(uint16_t(program_psp - 1), kMcbSizeOff);
    EXPECT_EQ(size_before, kImageParagraphs);
    // Called directly here rather than through resident_session as in the test above, so control
    // comes back to the caller with -1. By then the hooks, the timer flag and the block size must
    // all be as they were before the call.
    EXPECT_EQ(go_resident(), -1);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(pc::get_vector(numbers[i]), before[i]) << int(numbers[i]);
    EXPECT_EQ(scroll_line.timer_hooked, 0);
    EXPECT_EQ(pc::peek16(uint16_t(program_psp - 1), kMcbSizeOff), size_before);
}

TEST_F(ResidentTest, LocatePspWordsFindsOnlyTheWordsDosUpdates) {
    for (uint8_t places : {0, 1, 2}) {
        SCOPED_TRACE(int(places));
        SetUp();
        pc::dos::set_psp_places(places);
        ASSERT_TRUE(start_program_image("", nullptr));
        // A word that merely holds the same value, and does not follow 50h.
        pc::poke16(kDosDataSeg, 0x60, program_psp);
        // This test does not go resident, so indos_ptr is filled by hand ahead of the search.
        indos_ptr = dos_indos_address();
        locate_psp_words();
        // Fatal on a mismatch, because the count bounds the loops over psp_words further down.
        ASSERT_EQ(psp_word_count, places);
        if (places >= 1) {
            EXPECT_EQ(psp_words[0], pc::far(kDosDataSeg, kDosPspPlace1Off));
        }
        if (places >= 2) {
            EXPECT_EQ(psp_words[1], pc::far(kDosDataSeg, kDosPspPlace2Off));
        }
        EXPECT_EQ(pc::dos::current_psp(), program_psp);

        // The swap writes just those words, and puts the interrupted program's back.
        const uint16_t other = 0x4444;
        dos_set_psp(other);
        psp_swap_in();
        // With no places found there is no word to write, so the swap changes nothing and DOS
        // still reports 0x4444. With one or two it reports our PSP.
        EXPECT_EQ(pc::dos::current_psp(), places ? program_psp : other);
        for (uint16_t i = 0; i < psp_word_count; ++i)
            EXPECT_EQ(pc::peek16(psp_words[i].seg, psp_words[i].off), program_psp);
        EXPECT_EQ(pc::peek16(kDosDataSeg, 0x60), program_psp);
        // Undoes the psp_swap_in above: 0x4444 was current when that ran, and it must be back in
        // each located word, not only in the one DOS reports.
        psp_swap_out();
        EXPECT_EQ(pc::dos::current_psp(), other);
        for (uint16_t i = 0; i < psp_word_count; ++i) EXPECT_EQ(pc::peek16(psp_words[i].seg, psp_words[i].off), other);
    }
}

}  // namespace
}  // namespace mvtest
