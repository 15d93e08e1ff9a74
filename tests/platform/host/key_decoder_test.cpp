#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/devices/keyboard.h"
#include "platform/host/key_decoder.h"
#include "support/bios_test_pc.h"

namespace {

constexpr uint64_t kMs = 1'000'000;

std::vector<pc::KeyStroke> decode(const std::string& bytes, pc::host::KeyDecoder& d, uint64_t now = 0) {
    std::vector<pc::KeyStroke> out;
    d.feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), now, out);
    return out;
}

// What int 16h hands out for the strokes, after the keyboard and int 09h.
std::vector<uint16_t> key_words(const std::vector<pc::KeyStroke>& strokes) {
    for (const auto& k : strokes) pc::keyboard_press(k);
    pc::advance_ns(1000 * kMs);
    std::vector<uint16_t> words;
    while (mvtest::bios_peek_key() >= 0) words.push_back(mvtest::bios_read_key());
    return words;
}

TEST(KeyDecoder, TerminalSequencesBecomeTheKeyWordsOfThePcKeys) {
    struct Case {
        const char* bytes;
        uint16_t word;
    } cases[] = {
        {"\r", 0x1C0D},
        {"\x7f", 0x0E08},
        {"\x08", 0x0E08},
        {"\t", 0x0F09},
        {"\x1b[Z", 0x0F00},
        {"a", 0x1E61},
        {"Z", 0x2C5A},
        {"\x01", 0x1E01},
        {"\x1b"
         "a",
         0x1E00},
        {"\x1bOP", 0x3B00},
        {"\x1b[11~", 0x3B00},
        {"\x1b[[A", 0x3B00},
        {"\x1bOS", 0x3E00},
        {"\x1b[15~", 0x3F00},
        {"\x1b[21~", 0x4400},
        {"\x1b[23~", 0x8500},
        {"\x1b[24~", 0x8600},
        {"\x1b[1;2P", 0x5400},
        {"\x1b[1;5P", 0x5E00},
        {"\x1b[1;3Q", 0x6900},
        {"\x1b[15;5~", 0x6200},
        {"\x1b[A", 0x4800},
        {"\x1bOA", 0x4800},
        {"\x1b[B", 0x5000},
        {"\x1b[C", 0x4D00},
        {"\x1b[D", 0x4B00},
        {"\x1b[1;5D", 0x7300},
        {"\x1b[1;5A", 0x8D00},
        {"\x1b[H", 0x4700},
        {"\x1b[1~", 0x4700},
        {"\x1b[F", 0x4F00},
        {"\x1b[4~", 0x4F00},
        {"\x1b[5~", 0x4900},
        {"\x1b[6~", 0x5100},
        {"\x1b[2~", 0x5200},
        {"\x1b[3~", 0x5300},
        {"\x1b[5;5~", 0x8400},
        {"\x1b[6;5~", 0x7600},
        {"\x1b[2;5~", 0x9200},
        {"\x1b[5^", 0x8400},
        {"\x1b[6^", 0x7600},
        {"\x1b[2^", 0x9200},
        {"\x1b[1;5H", 0x7700},
        {"\xc3\xa9", 0x0082},
        {"\xe2\x95\x94", 0x00C9},
    };
    for (const Case& c : cases) {
        mvtest::boot_virtual();
        pc::host::KeyDecoder d;
        auto strokes = decode(c.bytes, d);
        EXPECT_EQ(key_words(strokes), std::vector<uint16_t>{c.word}) << "bytes " << testing::PrintToString(c.bytes);
        EXPECT_EQ(d.deadline(), UINT64_MAX);
    }
}

TEST(KeyDecoder, LoneEscIsAKeyOnlyAfterAPause) {
    pc::host::KeyDecoder d;
    EXPECT_TRUE(decode("\x1b", d, 10 * kMs).empty());
    EXPECT_EQ(d.deadline(), 10 * kMs + pc::host::KeyDecoder::kEscDelayNs);
    std::vector<pc::KeyStroke> out;
    d.expire(d.deadline() - 1, out);
    EXPECT_TRUE(out.empty());
    d.expire(d.deadline(), out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], (pc::KeyStroke{pc::scan::esc, 0, 0}));
    EXPECT_EQ(d.deadline(), UINT64_MAX);

    // A sequence split over two reads inside the pause is one key.
    EXPECT_TRUE(decode("\x1b[5;", d, 0).empty());
    auto keys = decode("5~", d, 1 * kMs);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0], (pc::KeyStroke{pc::scan::page_up, pc::kModCtrl, 0}));

    // ESC ESC: the first is a key of its own.
    keys = decode("\x1b\x1b[A", d);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].scan, pc::scan::esc);
    EXPECT_EQ(keys[1].scan, pc::scan::up);

    // ESC [ with nothing after it is Alt-[ once the pause is over.
    EXPECT_TRUE(decode("\x1b[", d, 0).empty());
    out.clear();
    d.expire(pc::host::KeyDecoder::kEscDelayNs, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], (pc::KeyStroke{0x1A, pc::kModAlt, 0}));
}

// The PC keys among the strokes (a stroke that is no key only carries bytes).
std::vector<pc::KeyStroke> pc_keys(const std::vector<pc::KeyStroke>& strokes) {
    std::vector<pc::KeyStroke> keys;
    for (const auto& k : strokes)
        if (!k.no_key) keys.push_back(k);
    return keys;
}

std::string sources(const std::vector<pc::KeyStroke>& strokes) {
    std::string s;
    for (const auto& k : strokes) s.append(reinterpret_cast<const char*>(k.source), k.source_len);
    return s;
}

TEST(KeyDecoder, ReportsAndGarbageGiveNoKeysAndDoNotJamTheDecoder) {
    pc::host::KeyDecoder d;
    for (const char* bytes : {"\x1b[?1;2c", "\x1b[I", "\x1b[99~", "\xff\xfe"}) {
        SCOPED_TRACE(bytes);
        auto strokes = decode(bytes, d);
        EXPECT_TRUE(pc_keys(strokes).empty());
        EXPECT_EQ(sources(strokes), bytes);  // kept, for whoever wants the bytes as typed
    }
    decode(std::string("\x1b[") + std::string(200, '1'), d);  // no terminal sends this
    auto keys = pc_keys(decode("~x", d));
    ASSERT_FALSE(keys.empty());
    EXPECT_EQ(keys.back(), pc::stroke_for_char('x'));
    EXPECT_EQ(d.deadline(), UINT64_MAX);
}

TEST(KeyDecoder, EveryByteIsInTheSourceOfExactlyOneStrokeInOrder) {
    struct Case {
        std::string bytes;
        size_t strokes;  // how many strokes they make
    } cases[] = {
        {"ls -l\r", 6},
        {"\x1b[5;5~\x1b[6^\x1bOA", 3},                            // Ctrl-PgUp (xterm, rxvt), up
        {"gr\xc3\xbc\xc3\x9f \xe2\x86\x92 \xf0\x9f\x98\x80", 8},  // UTF-8: CP437 or not
        {"\x1b[200~pasted\x1b[201~", 8},                          // bracketed paste: markers are no keys
        {"\x1b[?1;2c\x03\x1a", 3},                                // a report, Ctrl-C, Ctrl-Z
        {"\x1bx\xff", 2},                                         // Alt-x, a byte that is not UTF-8
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        pc::host::KeyDecoder d;
        std::vector<pc::KeyStroke> out;
        // Byte by byte, as a slow line would bring them.
        for (size_t i = 0; i < c.bytes.size(); ++i) {
            auto part = decode(c.bytes.substr(i, 1), d, i * kMs);
            out.insert(out.end(), part.begin(), part.end());
        }
        d.expire(UINT64_MAX, out);
        EXPECT_EQ(sources(out), c.bytes);
        EXPECT_EQ(out.size(), c.strokes);
        for (const auto& k : out) EXPECT_GT(k.source_len, 0);
    }
    // A lone ESC once the pause has shown that nothing follows it.
    pc::host::KeyDecoder d;
    std::vector<pc::KeyStroke> out = decode("\x1b", d);
    d.expire(d.deadline(), out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].scan, pc::scan::esc);
    EXPECT_EQ(sources(out), "\x1b");
}

TEST(KeyDecoder, ExtraSequencesFromTheTerminalsEntryComeFirst) {
    pc::host::KeyDecoder d;
    d.add("\x1b[[Z", pc::KeyStroke{pc::scan::function_key(9), 0, 0});
    auto keys = decode("\x1b[[Z", d);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].scan, pc::scan::function_key(9));
}

}  // namespace
