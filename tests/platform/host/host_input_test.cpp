/*
 * Pipes bytes into a machine whose keyboard reads standard input and checks the key words a BIOS
 * caller then gets. The fixture puts a pipe on descriptor 0 before it boots, so the machine finds
 * the pipe there. Each test feeds once, then polls through the BIOS helpers until the machine
 * reports its input closed.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/devices/keyboard.h"
#include "platform/devices/pc_speaker.h"
#include "support/bios_test_pc.h"

namespace {

// Puts a pipe holding `bytes` (then end of file) on stdin for one test.
class PipedStdin : public ::testing::Test {
  protected:
    int saved = -1;
    void feed(const std::string& bytes) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        // The whole text goes in before anything reads, so it has to fit the pipe's buffer.
        ASSERT_EQ(write(fds[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
        close(fds[1]);
        saved = dup(STDIN_FILENO);
        dup2(fds[0], STDIN_FILENO);
        close(fds[0]);
        pc::MachineConfig cfg = mvtest::virtual_config();
        cfg.keyboard_stdin = true;
        pc::boot(cfg);
    }
    void TearDown() override {
        mvtest::boot_virtual();  // lets go of stdin
        if (saved >= 0) {
            dup2(saved, STDIN_FILENO);
            close(saved);
        }
    }
};

TEST_F(PipedStdin, BytesAreTypedInOrderWithoutLossUntilInputCloses) {
    std::string text = "ab\r\nc\n";
    for (int i = 0; i < 40; ++i) text += char('0' + i % 10);
    text += "\x1b\x82";
    feed(text);

    std::vector<uint16_t> words;
    while (!pc::input_closed() && words.size() < 100) words.push_back(mvtest::bios_read_key());
    std::vector<uint16_t> expected = {0x1E61, 0x3062, 0x1C0D, 0x2E63, 0x1C0D};
    // Digit scan codes run from 0x02 for '1' to 0x0B for '0': i = 0 gives 0x02 + 9 = 0x0B, i = 1
    // gives 0x02.
    for (int i = 0; i < 40; ++i)
        expected.push_back(pc::key_word_for(uint8_t(0x02 + (i + 9) % 10), pc::KeyState::normal));
    expected.push_back(0x011B);  // a byte ESC is the ESC key: no sequences on a pipe
    expected.push_back(0x0082);
    EXPECT_EQ(words, expected);
    EXPECT_EQ(pc::speaker_bells(), 0u) << "the buffer never overflowed";
    EXPECT_TRUE(pc::input_closed());
}

TEST_F(PipedStdin, EmptyInputClosesAtOnce) {
    feed("");
    for (int i = 0; i < 1000 && !pc::input_closed(); ++i) mvtest::bios_peek_key();
    EXPECT_TRUE(pc::input_closed());
    EXPECT_EQ(mvtest::bios_peek_key(), -1);
}

}  // namespace
