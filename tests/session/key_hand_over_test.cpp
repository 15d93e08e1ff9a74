// Keys beside a resident copy: on the virtual clock, with the hot-key handler
// on int 09h, the BIOS's own handler behind it and a socket standing in for
// the child's terminal. Every key's bytes reach the child as typed except the
// hot keys; during a pop-up keys are the transfer's.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/bios/bios.h"
#include "platform/host/key_decoder.h"
#include "platform/host/prefix_key.h"
#include "resident/resident_fixture.h"
#include "session/child_terminal.h"
#include "session/key_hand_over.h"

namespace mvtest {
namespace {

class KeyHandOverTest : public ResidentTest {
  protected:
    void SetUp() override {
        ResidentTest::SetUp();
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        fcntl(fds[1], F_SETFL, O_NONBLOCK);
        terminal.attach(fds[0], [](const char*, size_t) {});
        session::hand_keys_to(&terminal);
    }
    void TearDown() override {
        session::hand_keys_to(nullptr);
        terminal.detach();
        close(fds[0]);
        close(fds[1]);
        ResidentTest::TearDown();
    }
    // Keys as the terminal sends them, decoded and pressed as the host keyboard does.
    void type(const std::string& bytes, bool prefix_on = false) {
        pc::host::KeyDecoder decoder;
        std::vector<pc::KeyStroke> keys, out;
        decoder.feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), pc::now_ns(), keys);
        decoder.expire(UINT64_MAX, keys);
        pc::host::PrefixKey prefix;
        for (const auto& k : keys) {
            if (prefix_on)
                prefix.filter(k, out);
            else
                out.push_back(k);
        }
        for (const auto& k : out) pc::keyboard_press(k);
    }
    std::string child_got() {
        std::string s;
        char buf[256];
        for (ssize_t n; (n = read(fds[1], buf, sizeof buf)) > 0;) s.append(buf, size_t(n));
        return s;
    }
    static std::vector<uint16_t> bios_keys() {
        std::vector<uint16_t> words;
        for (;;) {
            pc::Regs r;
            r.ax = 0x0100;
            pc::int86(0x16, r);
            if (r.zero()) return words;
            r.ax = 0x0000;
            pc::int86(0x16, r);
            words.push_back(r.ax);
        }
    }
    int fds[2] = {-1, -1};
    session::ChildTerminal terminal;
};

TEST_F(KeyHandOverTest, OutsideAPopupEveryKeyButAHotKeyReachesTheChildAsTyped) {
    struct Case {
        const char* what;
        std::string typed;
        std::string child;  // what the child reads
        int popups;
        bool prefix = false;
    } cases[] = {
        {"text and Enter", "ls -l\r", "ls -l\r", 0},
        {"Unicode with and without a CP437 glyph", "gr\xc3\xbc\xc3\x9f \xe2\x86\x92", "gr\xc3\xbc\xc3\x9f \xe2\x86\x92",
         0},
        {"Ctrl-C and Ctrl-Z are keys for the child", "\x03\x1a", "\x03\x1a", 0},
        {"PgUp alone", "\x1b[5~", "\x1b[5~", 0},
        {"Alt-PgUp", "\x1b[5;3~", "\x1b[5;3~", 0},
        {"an arrow and a report", "\x1b[A\x1b[?1;2c", "\x1b[A\x1b[?1;2c", 0},
        {"Ctrl-PgUp is swallowed", "a\x1b[5;5~b", "ab", 1},
        {"Ctrl-PgDn (rxvt) is swallowed", "\x1b[6^", "", 1},
        {"Ctrl-Ins is swallowed", "\x1b[2;5~", "", 1},
        {"prefix key and d",
         "x\x1d"
         "dy",
         "xy", 1, true},
        {"prefix key twice", "\x1d\x1d", "\x1d", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        std::vector<uint16_t> left;
        resident_session([&] {
            type(c.typed, c.prefix);
            busy_ticks(18);
            left = bios_keys();
            return 0;
        });
        EXPECT_EQ(child_got(), c.child);
        EXPECT_EQ(seen.popups, c.popups);
        EXPECT_TRUE(left.empty()) << "a key handed over stores no key word";
    }
}

TEST_F(KeyHandOverTest, DuringAPopupKeysGoToTheBiosBufferAndNeverToTheChild) {
    std::vector<uint16_t> in_popup;
    body = [&] {
        type("y\x1b");
        busy_ticks(18);
        in_popup = bios_keys();
    };
    resident_session([&] {
        type("\x1b[6;5~");
        busy_ticks(18);
        type("z");
        busy_ticks(18);
        return 0;
    });
    EXPECT_EQ(seen.popups, 1);
    EXPECT_EQ(in_popup, (std::vector<uint16_t>{0x1579, 0x011B}));
    EXPECT_EQ(child_got(), "z") << "after the pop-up keys are the child's again";
}

TEST_F(KeyHandOverTest, AWaitInDosPopsUpFromTheIdleCallAndOutsideDosTheTimerTakesTheRequest) {
    // Waiting: the companion's console status check, DOS's idle call inside it.
    resident_session([&] {
        type("\x1b[6;5~");
        for (int i = 0; i < 100000 && seen.popups == 0; ++i) session::dos_console_wait();
        return 0;
    });
    EXPECT_EQ(seen.popups, 1);
    EXPECT_EQ(seen.indos, 1) << "from the DOS-idle handler";
    EXPECT_EQ(seen.code, pc::scan::page_down);

    // Busy outside DOS (the child's output being shown): the next tick's check.
    TearDown();
    SetUp();
    resident_session([&] {
        type("\x1b[5;5~");
        busy_ticks(3);
        return 0;
    });
    EXPECT_EQ(seen.popups, 1);
    EXPECT_EQ(seen.indos, 0) << "from the timer's check";
    EXPECT_EQ(seen.code, pc::scan::page_up);
}

}  // namespace
}  // namespace mvtest
