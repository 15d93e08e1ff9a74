// Console services with scripted keys on a hooked int 16h and a captured console.
#include <deque>
#include <vector>

#include "support/dos_fixture.h"
#include "support/scripted_console.h"

namespace mvtest {
namespace {

constexpr uint16_t kBack = 0x0E08, kEsc = 0x011B, kF1 = 0x3B00, kCtrlC = 0x2E03, kDel = 0x0E7F;

int breaks = 0;
int idle_calls = 0;
int close_after_idle = -1;
uint8_t indos_when_idle = 0xFF;

void ctrl_c(pc::Regs&) { ++breaks; }
void idle(pc::Regs&) {
    ++idle_calls;
    indos_when_idle = *pc::mem(pc::far(kDosDataSeg, kDosInDosOff));
    if (idle_calls == close_after_idle) pc::set_input_closed(true);
}

class DosConsole : public DosTest {
  protected:
    void SetUp() override {
        DosTest::SetUp();
        install_scripted_console();
        breaks = idle_calls = 0;
        close_after_idle = -1;
        pc::set_vector(0x23, pc::register_handler(ctrl_c));
        pc::set_vector(0x28, pc::register_handler(idle));
    }
    void TearDown() override {
        remove_scripted_console();
        pc::set_input_closed(false);
        DosTest::TearDown();
    }
    // 0Ah on a buffer with the given room; returns the count and the text.
    std::pair<int, std::string> read_line(uint8_t room) {
        for (int i = 0; i < 300; ++i) *pc::mem(pc::far(kSeg, uint16_t(kPathA + i))) = 0xEE;
        *pc::mem(pc::far(kSeg, kPathA)) = room;
        pc::Regs r;
        r.ax = 0x0A00;
        r.ds = kSeg;
        r.dx = kPathA;
        int21(r);
        if (room == 0) return {-1, ""};
        uint8_t count = *pc::mem(pc::far(kSeg, kPathA + 1));
        std::string text;
        for (int i = 0; i < count; ++i) text += char(*pc::mem(pc::far(kSeg, uint16_t(kPathA + 2 + i))));
        EXPECT_EQ(*pc::mem(pc::far(kSeg, uint16_t(kPathA + 2 + count))), 0x0D);
        EXPECT_EQ(*pc::mem(pc::far(kSeg, uint16_t(kPathA + 3 + count))), 0xEE);  // nothing beyond the CR
        return {count, text};
    }
};

TEST_F(DosConsole, BufferedInputEditsLimitsAndEchoes) {
    struct Case {
        const char* what;
        std::vector<uint16_t> keys;
        uint8_t room;
        bool closed;
        std::string text;
        std::string echo;
    } cases[] = {
        {"backspace erases", {ch('a'), ch('b'), kBack, ch('c'), kEnter}, 10, false, "ac", "ab\b \bc\r"},
        {"DEL erases too", {ch('a'), kDel, ch('z'), kEnter}, 10, false, "z", "a\b \bz\r"},
        {"backspace at the start does nothing", {kBack, ch('a'), kEnter}, 10, false, "a", "a\r"},
        {"a full line takes only Enter",
         {ch('a'), ch('b'), ch('c'), ch('d'), ch('e'), kEnter},
         4,
         false,
         "abc",
         "abc\r"},
        {"room for the CR only", {ch('a'), kEnter}, 1, false, "", "\r"},
        {"escape starts again", {ch('a'), ch('b'), kEsc, ch('c'), ch('d'), kEnter}, 10, false, "cd", "ab\\\r\ncd\r"},
        {"function keys do not edit", {ch('a'), kF1, ch('b'), kEnter}, 10, false, "ab", "ab\r"},
        {"keys after Enter wait for the next line", {ch('q'), kEnter, ch('r')}, 10, false, "q", "q\r"},
        {"closed input with nothing typed", {}, 10, true, "", "\r"},
        {"closed input ends what was typed", {ch('x'), ch('y')}, 10, true, "xy", "xy\r"},
        {"high characters are text", {uint16_t(0x0082), kEnter}, 10, false, "\x82", "\x82\r"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        keys.assign(c.keys.begin(), c.keys.end());
        console.clear();
        pc::set_input_closed(c.closed);
        auto [count, text] = read_line(c.room);
        EXPECT_EQ(count, int(c.text.size()));
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(console, c.echo);
    }
}

TEST_F(DosConsole, CtrlCCallsInt23AndStartsTheLineAgain) {
    keys = {ch('a'), ch('b'), kCtrlC, ch('c'), kEnter};
    EXPECT_EQ(read_line(10).second, "c");
    EXPECT_EQ(breaks, 1);
    EXPECT_EQ(console, "ab^C\r\nc\r");
}

TEST_F(DosConsole, WaitingForAKeyCallsIdleInsideDosUntilInputCloses) {
    close_after_idle = 3;
    auto [count, text] = read_line(10);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(idle_calls, 3);
    EXPECT_EQ(indos_when_idle, 1);
    EXPECT_EQ(*pc::mem(pc::far(kDosDataSeg, kDosInDosOff)), 0);
}

TEST_F(DosConsole, NoRoomReadsNothing) {
    keys = {ch('a'), kEnter};
    read_line(0);
    EXPECT_EQ(*pc::mem(pc::far(kSeg, kPathA + 1)), 0xEE);
    EXPECT_EQ(keys.size(), 2u);
}

TEST_F(DosConsole, DirectConsoleOutputAndInput) {
    pc::Regs r;
    r.ax = 0x0600;
    r.dx = 'A';
    r = int21(r);
    EXPECT_EQ(r.al(), 'A');
    EXPECT_EQ(console, "A");

    auto poll = [] {
        pc::Regs p;
        p.ax = 0x0600;
        p.dx = 0x00FF;
        return int21(p);
    };
    r = poll();
    EXPECT_TRUE(r.zero());
    EXPECT_EQ(r.al(), 0);
    keys = {ch('x'), kF1};
    r = poll();
    EXPECT_FALSE(r.zero());
    EXPECT_EQ(r.al(), 'x');
    r = poll();  // an extended key comes as 0, then its scan code
    EXPECT_FALSE(r.zero());
    EXPECT_EQ(r.al(), 0);
    r = poll();
    EXPECT_FALSE(r.zero());
    EXPECT_EQ(r.al(), 0x3B);
    EXPECT_TRUE(poll().zero());
    EXPECT_EQ(console, "A");  // input is not echoed

    put_string(kSeg, kPathB, "Hi there$not this");
    pc::Regs s;
    s.ax = 0x0900;
    s.ds = kSeg;
    s.dx = kPathB;
    int21(s);
    EXPECT_EQ(console, "AHi there");
}

}  // namespace
}  // namespace mvtest
