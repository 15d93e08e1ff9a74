// choose_header_byte over small files with known counts.
#include <cstdio>
#include <random>

#include "protocol/header_byte.h"
#include "protocol_fixture.h"

namespace mvtest {
namespace {

std::FILE* file_of(const Bytes& bytes) {
    std::FILE* f = std::tmpfile();
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fflush(f);
    return f;
}

uint8_t choose_over(const Bytes& bytes) {
    std::FILE* f = file_of(bytes);
    const uint8_t result = choose_header_byte(f);
    std::fclose(f);
    return result;
}

Bytes repeated(uint8_t value, size_t n) { return Bytes(n, value); }

// Every byte value `times` times, except those listed.
Bytes every_value(int times, std::initializer_list<int> except = {}) {
    Bytes b;
    for (int v = 0; v < 256; ++v) {
        bool skip = false;
        for (int e : except) skip |= e == v;
        if (!skip)
            for (int i = 0; i < times; ++i) b.push_back(uint8_t(v));
    }
    return b;
}

TEST_F(ProtocolTest, HeaderByteChoiceFollowsTheTieBreak) {
    EXPECT_EQ(choose_over({}), 22) << "empty file";
    EXPECT_EQ(choose_over(Bytes("no twenty-two here")), 22) << "22 absent, many others absent too";
    EXPECT_EQ(choose_over(repeated(0x16, 5000)), 1) << "only 0x16: the first value never seen";
    EXPECT_EQ(choose_over(every_value(1)), 22) << "every value once";

    Bytes five_and_nine = every_value(3, {5, 9, 22});
    five_and_nine.insert(five_and_nine.end(), {22, 22, 5, 9});
    EXPECT_EQ(choose_over(five_and_nine), 5);

    // 0, 24 and 255 never occur, yet are never chosen; 200 is the rarest candidate.
    Bytes excluded = every_value(2, {0, 24, 255, 200});
    excluded.push_back(200);
    EXPECT_EQ(choose_over(excluded), 200);
    // Nothing but 0, 24 and 255 missing, 22 as common as the rest: 22.
    EXPECT_EQ(choose_over(every_value(2, {0, 24, 255})), 22);
    // Every candidate equally rare except 22: the smallest.
    Bytes common_22 = every_value(1);
    common_22.push_back(22);
    EXPECT_EQ(choose_over(common_22), 1);
}

TEST_F(ProtocolTest, HeaderByteCountsTheWholeFileAndLeavesItAtItsEnd) {
    // Large enough to take several reads, with an odd length, and one value
    // left rare only in the last bytes.
    std::mt19937 rng(11);
    Bytes data;
    for (size_t i = 0; i < 700001; ++i) {
        uint8_t b = uint8_t(rng());
        if (b == 0x77) b = 0x78;
        data.push_back(b);
    }
    data.back() = 0x77;
    std::FILE* f = file_of(data);
    std::fseek(f, 1000, SEEK_SET);  // the choice starts from the beginning whatever the position
    EXPECT_EQ(choose_header_byte(f), 0x77);
    EXPECT_EQ(std::ftell(f), long(data.size()));
    std::fclose(f);
}

TEST_F(ProtocolTest, HeaderByteMessagesInConsoleMode) {
    console_mode = 1;
    clear_console();
    EXPECT_EQ(choose_over(repeated(0x16, 10)), 1);
    EXPECT_EQ(console(), "Header determination... \r\nOn line ...\r\n");
}

// A file whose reads fail after its first bytes; it also looks at the screen
// while the pass runs.
struct FailingFile {
    size_t served = 0;
    bool saw_highlight = false;
};
ssize_t failing_read(void* cookie, char* buf, size_t size) {
    auto* state = static_cast<FailingFile*>(cookie);
    state->saw_highlight = field_text(field_message) == "Header determination..." &&
                           cell_attr(field_message.row, field_message.column) == 62;
    if (state->served >= 3000) return -1;
    const size_t n = size < 3000 - state->served ? size : 3000 - state->served;
    for (size_t i = 0; i < n; ++i) buf[i] = 0x16;  // only header bytes: 22 is not rare
    state->served += n;
    return ssize_t(n);
}
int failing_seek(void*, off64_t* offset, int) {
    *offset = 0;
    return 0;
}

TEST_F(ProtocolTest, HeaderByteReadErrorEndsTheCountingEarly) {
    FailingFile state;
    cookie_io_functions_t io{};
    io.read = failing_read;
    io.seek = failing_seek;
    std::FILE* f = fopencookie(&state, "rb", io);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(choose_header_byte(f), 1);
    EXPECT_EQ(state.served, 3000u);
    EXPECT_TRUE(state.saw_highlight);
    std::fclose(f);
    EXPECT_EQ(field_text(field_message), "On line ...");
    EXPECT_EQ(cell_attr(field_message.row, field_message.column), status_target.attribute);
}

}  // namespace
}  // namespace mvtest
