// Block sizes in quick and calculated mode, the minimum rule, tavlin.dat.
#include <fstream>
#include <sstream>
#include <vector>

#include "protocol_fixture.h"

namespace mvtest {
namespace {

// The ofstream is a temporary, so it is closed, and its text flushed to disk, at the end of this
// statement; the next call of the tested code reads the whole line. Opening truncates, so each
// call replaces the previous contents. Binary mode keeps "\r\n" as two bytes.
void write_stats(const std::string& text) { std::ofstream("tavlin.dat", std::ios::binary) << text; }
// Binary again, so the byte-for-byte comparisons see the "\r\n" as written. A missing or empty
// file reads as "", so a test that must tell the two apart needs stats_exist().
std::string read_stats() {
    std::ifstream in("tavlin.dat", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
// Opens for reading only, so the check itself can't create the file it looks for.
bool stats_exist() { return std::ifstream("tavlin.dat").good(); }

// Quick mode: the first size, then `goods` good blocks in a row.
std::vector<int16_t> quick_sequence(int16_t speed, int goods) {
    settings.block_mode = 'q';
    baud = speed;
    // The third argument tells next_block_size what happened: 1 starts a transfer, 0 follows a
    // good block, -1 follows a go back. The start has no position or previous size, hence the
    // zeros.
    std::vector<int16_t> sizes{next_block_size(0, 0, 1)};
    uint32_t position = 0;
    for (int i = 0; i < goods; ++i) {
        // The position advances by the block just sent, and that same size goes in as the previous
        // one. The result therefore holds goods + 1 sizes, the first at index 0.
        position += uint32_t(sizes.back());
        sizes.push_back(next_block_size(position, sizes.back(), 0));
    }
    return sizes;
}

TEST_F(ProtocolTest, QuickModeGrowsByTheMinimumUpToTheCap) {
    std::vector<int16_t> at300 = quick_sequence(300, 40);
    EXPECT_EQ(std::vector<int16_t>(at300.begin(), at300.begin() + 4), (std::vector<int16_t>{128, 140, 152, 164}));
    EXPECT_EQ(at300[32], 512);  // 128 + 32 * 12
    EXPECT_EQ(at300.back(), 512);
    EXPECT_EQ(block_stats.min_block, 12);

    // The step here is 48, which does not divide the range evenly: 256 + 37 * 48 = 2032, and one
    // more step would give 2080. The last value thus shows that the size is cut to 2048 rather
    // than left at 2032.
    std::vector<int16_t> at1200 = quick_sequence(1200, 50);
    EXPECT_EQ(at1200[0], 256);
    EXPECT_EQ(at1200[1], 304);
    EXPECT_EQ(at1200.back(), 2048);

    std::vector<int16_t> at2400 = quick_sequence(2400, 2);
    EXPECT_EQ(at2400, (std::vector<int16_t>{512, 608, 704}));

    std::vector<int16_t> at9600 = quick_sequence(9600, 20);
    EXPECT_EQ(std::vector<int16_t>(at9600.begin(), at9600.begin() + 3), (std::vector<int16_t>{1024, 1280, 1536}));
    // 1024 + 12 * 256 = 4096, so this is the first block at the cap; the remaining ones must stay
    // there.
    EXPECT_EQ(at9600[12], 4096);
    EXPECT_EQ(at9600.back(), 4096);
    EXPECT_EQ(block_stats.min_block, 256);

    EXPECT_EQ(quick_sequence(0, 0)[0], 1024);  // unknown speed as the fast lines
}

TEST_F(ProtocolTest, QuickModeGoBacks) {
    settings.block_mode = 'q';
    baud = 2400;
    EXPECT_EQ(next_block_size(0, 0, 1), 512);
    EXPECT_EQ(next_block_size(5000, 704, -1), 304);  // (704 - 96) / 2
    EXPECT_EQ(block_stats.small_count, 0);
    EXPECT_EQ(next_block_size(5000, 150, -1), 96);  // (150 - 96) / 2 = 27 is too small
    EXPECT_EQ(block_stats.small_count, 1);
    // The previous size is itself under 96 this time, and the count of small results goes from 1
    // back to 0 instead of on to 2.
    EXPECT_EQ(next_block_size(5000, 50, -1), 96);  // below the minimum: the minimum
    EXPECT_EQ(block_stats.small_count, 0);
}

TEST_F(ProtocolTest, CalculatedModeFromTheNoiseLevel) {
    baud = 9600;
    settings.noise_level = 0;
    EXPECT_EQ(next_block_size(0, 0, 1), 4096);  // root of 33552000 is above 4096
    EXPECT_EQ(block_stats.min_block, 128);

    // At 300 bit/s with noise level 10: 900 bytes between errors.
    baud = 300;
    // Noise level 10 stands for one error in 30 seconds; 300 bit/s is 30 bytes a second, hence the
    // 900. The first size is the root of 900 * 10 = 9000, about 94.9, which isqrt gives as 95.
    settings.noise_level = 10;
    EXPECT_EQ(next_block_size(0, 0, 1), 95);
    EXPECT_EQ(block_stats.bytes_per_error, 900u);
    EXPECT_EQ(block_stats.usual_errors, 10u);
    EXPECT_EQ(block_stats.min_block, 12);
    // A good block adds the bytes already sent: root of (95 + 900) * 10 = 9950.
    EXPECT_EQ(next_block_size(95, 95, 0), 100);
    // The bounds are 3 and 17 times usual_errors (10), compared with 100 times the error count.
    // Inside them the size is the root of (95 + 900) * 10 / 2, where the divisor is the error
    // count plus one.
    transfer.error_count = 1;  // 100 lies between 30 and 170: the statistics still count
    EXPECT_EQ(next_block_size(95, 100, -1), 70);
    // Outside the bounds the 900 bytes are dropped and the divisor is the error count alone: root
    // of 95 * 10 / 2 = 475.
    transfer.error_count = 2;  // 200 is above 170: only this transfer's bytes
    EXPECT_EQ(next_block_size(95, 70, -1), 21);
    EXPECT_FALSE(stats_exist());  // a given level never looks at tavlin.dat
}

TEST_F(ProtocolTest, ANoiseLevelAboveTheTableCountsAsTheNoisiest) {
    baud = 300;
    settings.noise_level = 11;
    EXPECT_EQ(next_block_size(0, 0, 1), 95);
    EXPECT_EQ(block_stats.stat_seconds, 30u);
    settings.noise_level = 127;
    EXPECT_EQ(next_block_size(0, 0, 1), 95);
    EXPECT_EQ(settings.noise_level, 127);  // the setting itself is left alone
}

TEST_F(ProtocolTest, CalculatedModeFromTavlinDat) {
    baud = 300;
    settings.noise_level = -1;
    // The numbers are seconds, errors and runs. 30 bytes a second * 100 / 5 gives 600 bytes per
    // error, 10 * 5 / 3 gives 16 usual errors, and the first size is the root of 600 * 10.
    write_stats("100 5 3\r\n");
    EXPECT_EQ(next_block_size(0, 0, 1), 77);
    EXPECT_EQ(block_stats.bytes_per_error, 600u);
    EXPECT_EQ(block_stats.usual_errors, 16u);
    transfer.error_count = 1;                      // 100 lies between 48 and 272
    EXPECT_EQ(next_block_size(1000, 77, -1), 89);  // root of (1000 + 600) * 10 / 2
    transfer.error_count = 3;                      // 300 is above 272
    EXPECT_EQ(next_block_size(1000, 89, -1), 58);  // root of 1000 * 10 / 3
    EXPECT_EQ(settings.noise_level, -1);
}

TEST_F(ProtocolTest, AMissingTavlinDatMeansNoiseLevelFive) {
    baud = 2400;
    settings.noise_level = -1;
    next_block_size(0, 0, 1);
    // The fallback overwrites the setting, unlike a file that was found, which leaves it at -1.
    // From here on the level counts as given, so a test that wants the file read must set -1
    // again.
    EXPECT_EQ(settings.noise_level, 5);
    EXPECT_EQ(block_stats.stat_seconds, 180u);
    EXPECT_EQ(block_stats.stat_errors, 1u);
    EXPECT_EQ(block_stats.stat_runs, 1u);
    EXPECT_EQ(block_stats.bytes_per_error, 43200u);
    EXPECT_FALSE(stats_exist());  // reading never creates it
}

TEST_F(ProtocolTest, UnreadableNumbersKeepThePreviousLoad) {
    baud = 300;
    settings.noise_level = -1;
    write_stats("100 5 3\r\n");
    next_block_size(0, 0, 1);
    write_stats("250 x 9\r\n");  // the second number cannot be read, nor what follows
    // Only a start call (third argument 1) is used here to load the file again. 250 is taken over,
    // while 5 and 3 remain from the load before.
    next_block_size(0, 0, 1);
    EXPECT_EQ(block_stats.stat_seconds, 250u);
    EXPECT_EQ(block_stats.stat_errors, 5u);
    EXPECT_EQ(block_stats.stat_runs, 3u);
    write_stats("0 0 0\r\n");  // zeros would divide by zero
    next_block_size(0, 0, 1);
    EXPECT_EQ(block_stats.stat_errors, 1u);
    EXPECT_EQ(block_stats.stat_runs, 1u);
    EXPECT_EQ(block_stats.bytes_per_error, 0u);
}

TEST_F(ProtocolTest, CalculatedModeWithUnknownSpeed) {
    baud = 0;
    settings.noise_level = 3;
    EXPECT_EQ(next_block_size(0, 0, 1), 128);  // isqrt(0) = 1, below the minimum
    EXPECT_EQ(block_stats.small_count, 1);
    EXPECT_EQ(block_stats.bytes_per_error, 0u);
    // Then the transfer's own bytes decide: root of 40000 * 10 / 2.
    transfer.error_count = 1;
    EXPECT_EQ(next_block_size(40000, 128, -1), 447);
}

TEST_F(ProtocolTest, AResumedTransferCountsFromItsStart) {
    baud = 300;
    settings.noise_level = 10;
    transfer.start_offset = 1000;
    EXPECT_EQ(next_block_size(1000, 0, 1), 95);
    // The position is absolute in the file, so the start offset comes off first: 1500 - 1000 = 500
    // bytes sent.
    EXPECT_EQ(next_block_size(1500, 95, 0), 118);  // root of (500 + 900) * 10
}

TEST_F(ProtocolTest, HugeStatisticsSaturateInsteadOfWrapping) {
    // 9600 * 447393 needs 33 bits: wrapped it would give 550 bytes between
    // errors and a 74-byte block on a line that is nearly clean.
    baud = 9600;
    settings.noise_level = -1;
    write_stats("447393 1 1\r\n");
    EXPECT_EQ(next_block_size(0, 0, 1), 4096);
    EXPECT_EQ(block_stats.bytes_per_error, 429497280u);
    write_stats("4294967295 1 1\r\n");
    EXPECT_EQ(next_block_size(0, 0, 1), 4096);
    EXPECT_EQ(block_stats.bytes_per_error, 4294967295u);
    write_stats("4294967295 4294967295 1\r\n");  // 10 * errors needs 36 bits
    next_block_size(0, 0, 1);
    EXPECT_EQ(block_stats.usual_errors, 4294967295u);
    write_stats("99999999999999999999 7 70000\r\n");  // too wide for their fields
    next_block_size(0, 0, 1);
    EXPECT_EQ(block_stats.stat_seconds, 4294967295u);
    EXPECT_EQ(block_stats.stat_runs, 65535u);
    // The position plus the saturated bytes per error does not fit in 32 bits either; a wrapped
    // sum could come out small and shrink the block.
    EXPECT_EQ(next_block_size(0xFFFFFFF0u, 4096, 0), 4096);
}

TEST_F(ProtocolTest, TheEightiethSmallResultOnAGoBackWarnsAndPauses) {
    baud = 0;  // every calculated size is then below the minimum of 128
    settings.noise_level = 5;
    ASSERT_EQ(next_block_size(0, 0, 1), 128);
    // The start call above was the first small result, so these 78 calls bring the count to 79 and
    // leave the eightieth for the timed call below.
    for (int i = 2; i < 80; ++i) ASSERT_EQ(next_block_size(0, 128, -1), 128);
    EXPECT_EQ(block_stats.small_count, 79);
    show_message(field_message, "", 0);
    const uint32_t before = tick_count();
    EXPECT_EQ(next_block_size(0, 128, -1), 128);
    EXPECT_EQ(tick_count() - before, 55u);  // more than 54 ticks
    EXPECT_EQ(field_text(field_message), "Too noise...");
    EXPECT_EQ(cell_attr(field_message.row, field_message.column), 60);
    // Falling back to 60, not 0, is what makes the next warning come after 20 more small results.
    EXPECT_EQ(block_stats.small_count, 60);

    // Then again after every further 20 small results.
    show_message(field_message, "", 0);
    for (int i = 0; i < 19; ++i) next_block_size(0, 128, -1);
    EXPECT_EQ(field_text(field_message), "");
    const uint32_t again = tick_count();
    next_block_size(0, 128, -1);
    EXPECT_EQ(field_text(field_message), "Too noise...");
    EXPECT_EQ(tick_count() - again, 55u);
}

TEST_F(ProtocolTest, TheEightiethSmallResultAfterAGoodBlockOnlyStartsCountingAgain) {
    baud = 0;
    settings.noise_level = 5;
    ASSERT_EQ(next_block_size(0, 0, 1), 128);
    for (int i = 2; i < 80; ++i) next_block_size(0, 128, 0);
    EXPECT_EQ(block_stats.small_count, 79);
    show_message(field_message, "", 0);
    const uint32_t before = tick_count();
    EXPECT_EQ(next_block_size(0, 128, 0), 128);
    EXPECT_EQ(block_stats.small_count, 0);
    EXPECT_EQ(tick_count(), before);
    EXPECT_EQ(field_text(field_message), "");
}

TEST_F(ProtocolTest, TooNoiseInConsoleModeIsALine) {
    console_mode = 1;
    clear_console();
    settings.block_mode = 'q';
    baud = 2400;
    next_block_size(0, 0, 1);
    // The start gives 512, which is not small, so the 80 go backs count from 1 to 80: (150 - 96) /
    // 2 = 27 is under 96 each time. The warning is due exactly once; 20 more rounds would print a
    // second line.
    for (int i = 0; i < 80; ++i) next_block_size(0, 150, -1);
    EXPECT_EQ(console(), "Too noise...\r\n");
}

TEST(Isqrt, NewtonFromTwo) {
    const struct {
        uint32_t value, root;
    } cases[] = {{0, 1}, {1, 1}, {8, 3}, {100, 10}, {1000, 32}, {9000, 95}, {9950, 100}, {4294967295u, 65536}};
    for (const auto& c : cases) EXPECT_EQ(isqrt(c.value), c.root) << c.value;
    // Never more than one away from the root rounded down.
    for (uint64_t v = 1; v < (uint64_t(1) << 32); v = v * 3 + 7) {
        const uint64_t r = isqrt(uint32_t(v));
        EXPECT_LE((r - 1) * (r - 1), v) << v;
        EXPECT_GT((r + 2) * (r + 2), v) << v;
    }
}

// The run's last transfer: 10000 bytes from offset 0 at 2400 bit/s with 2 errors.
void last_transfer() {
    baud = 2400;
    transfer.start_offset = 0;
    transfer.error_count = 2;
    // The length comes from the position field of the packet buffer, not from the transfer record;
    // update_line_stats takes the start offset off it. 10000 bytes at 240 a second are 41 whole
    // seconds.
    put_le32(packets.b_crc + kPositionField, 10000);
}

TEST_F(ProtocolTest, UpdateAddsTheLastTransferByteForByte) {
    write_stats("1000       5          3    \r\n");
    last_transfer();
    update_line_stats();
    EXPECT_EQ(read_stats(), "1041       7          4    \r\n");
    // Fixed columns of 11, 11 and 5 characters plus "\r\n": room for two 32-bit numbers, each with
    // a space after it, and a 16-bit one. The line has the same length whatever the values.
    EXPECT_EQ(read_stats().size(), 29u);
}

TEST_F(ProtocolTest, UpdateCreatesAMissingFileFromTheDefaults) {
    last_transfer();
    update_line_stats();
    EXPECT_EQ(read_stats(), "341        3          2    \r\n");  // 300 + 41, 1 + 2, 1 + 1
}

TEST_F(ProtocolTest, UpdateOfAnUnreadableFileStartsFromTheDefaults) {
    // The old text is longer than a statistics line, so the exact comparison also shows that none
    // of it is left behind the new one.
    write_stats("this is not a statistics line at all, and it is longer than one\r\n");
    last_transfer();
    update_line_stats();
    EXPECT_EQ(read_stats(), "341        3          2    \r\n");
    // Stricter than next_block_size, which keeps the numbers it could read: here the 1000 and the
    // 5 are dropped together and 300, 1, 1 take their place.
    write_stats("1000 5\r\n");  // two numbers are no history either
    update_line_stats();
    EXPECT_EQ(read_stats(), "341        3          2    \r\n");
}

TEST_F(ProtocolTest, UpdateWithUnknownSpeedLeavesTheFileAlone) {
    last_transfer();
    // Must come after last_transfer(), which sets the speed to 2400. With speed 0 no duration can
    // be worked out, so neither is a file created nor an existing one rewritten, not even into the
    // fixed columns.
    baud = 0;
    update_line_stats();
    EXPECT_FALSE(stats_exist());
    write_stats("1000 5 3\r\n");
    update_line_stats();
    EXPECT_EQ(read_stats(), "1000 5 3\r\n");
}

TEST_F(ProtocolTest, UpdateCountsOnlyTheBytesFromTheStartOffset) {
    write_stats("1000 5 3\r\n");
    last_transfer();
    transfer.start_offset = 4000;  // 6000 bytes at 2400 bit/s: 25 seconds
    update_line_stats();
    EXPECT_EQ(read_stats(), "1025       7          4    \r\n");
}

TEST_F(ProtocolTest, UpdateSaturatesAtTheFieldWidths) {
    // Each field is close enough to its limit for the added 41 seconds, 2 errors and 1 run to pass
    // it. Wrapped, the seconds would come out as 35.
    write_stats("4294967290 4294967295 65535\r\n");
    last_transfer();
    update_line_stats();
    EXPECT_EQ(read_stats(), "4294967295 4294967295 65535\r\n");
}

}  // namespace
}  // namespace mvtest
