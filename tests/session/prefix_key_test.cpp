// The prefix key for terminals that cannot send the hot keys themselves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/key_decoder.h"
#include "platform/host/prefix_key.h"

namespace {

// The bytes go in as one piece at time 0, and expire with the largest time then forces out an
// escape sequence the decoder may still be holding. A prefix left waiting at the end yields no
// stroke in the result.
std::vector<pc::KeyStroke> through_prefix(const std::string& bytes) {
    pc::host::KeyDecoder decoder;
    pc::host::PrefixKey prefix;
    std::vector<pc::KeyStroke> decoded, out;
    decoder.feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 0, decoded);
    decoder.expire(UINT64_MAX, decoded);
    for (const auto& k : decoded) prefix.filter(k, out);
    return out;
}

// The source bytes are taken by length, not up to a terminating zero.
std::string source_of(const pc::KeyStroke& k) {
    return std::string(reinterpret_cast<const char*>(k.source), k.source_len);
}

TEST(PrefixKey, CtrlRightBracketThenAKeyGivesTheHotKeys) {
    const pc::KeyStroke ctrl_pgup{pc::scan::page_up, pc::kModCtrl, 0};
    const pc::KeyStroke ctrl_pgdn{pc::scan::page_down, pc::kModCtrl, 0};
    const pc::KeyStroke ctrl_ins{pc::scan::insert, pc::kModCtrl, 0};
    // Letters and the unmodified keys both select a hot key. The literal is split before "d"
    // because C++ would otherwise read that letter as another hex digit of the escape.
    struct Case {
        const char* bytes;
        pc::KeyStroke hot;
    } cases[] = {
        {"\x1du", ctrl_pgup},
        {"\x1d\x1b[5~", ctrl_pgup},
        {"\x1dU", ctrl_pgup},
        {"\x1d"
         "d",
         ctrl_pgdn},
        {"\x1d\x1b[6~", ctrl_pgdn},
        {"\x1di", ctrl_ins},
        {"\x1d\x1b[2~", ctrl_ins},
        {"\x1d\x1b[5;5~", ctrl_pgup},  // the real hot key after it too
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        auto out = through_prefix(c.bytes);
        // The prefix itself is used up, so two keys typed give one stroke.
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0], c.hot);
        EXPECT_EQ(out[0].source_len, 0) << "a hot key carries no bytes for the child";
    }
}

TEST(PrefixKey, EveryOtherKeyAfterItIsTypedWithThePrefixAndTwoPrefixesAreOne) {
    // A prefix that selects nothing is released ahead of the key after it, so no typing is lost or
    // reordered. Two prefixes give one and clear the state: the "c" after them comes out as a
    // plain letter.
    struct Case {
        const char* bytes;
        std::vector<std::string> sources;  // of the strokes that come out, in order
    } cases[] = {
        {"\x1d\x1d", {"\x1d"}},
        {"\x1dx", {"\x1d", "x"}},
        {"\x1d\r", {"\x1d", "\r"}},
        {"\x1d\x1b[A", {"\x1d", "\x1b[A"}},
        {"ab\x1d\x1d"
         "c",
         {"a", "b", "\x1d", "c"}},
        {"u d i", {"u", " ", "d", " ", "i"}},  // without the prefix: plain letters
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        auto out = through_prefix(c.bytes);
        std::vector<std::string> got;
        for (const auto& k : out) got.push_back(source_of(k));
        EXPECT_EQ(got, c.sources);
    }
    // A prefix with nothing after it yet waits.
    pc::host::PrefixKey prefix;
    std::vector<pc::KeyStroke> out;
    // Only the source byte is filled in, so the filter has to recognise the prefix by that byte
    // and not by a scan code.
    pc::KeyStroke p;
    const uint8_t b = 0x1d;
    p.set_source(&b, 1);
    prefix.filter(p, out);
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(prefix.held());
}

}  // namespace
