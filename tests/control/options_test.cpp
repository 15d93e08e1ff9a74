/*
 * Passes option words straight to parse_options and checks the globals it leaves behind: the
 * settings record, the UART port set, the interrupt vector, the timeout table and the port label.
 * The second argument selects the kind of pass: 1 goes with a command word, while 0 and 2 come
 * with a null word and work on what the globals already hold. Those globals outlive a call, so a
 * case that must begin from program-start values needs restart() first, while other tests make
 * several calls in a row to see what carries over.
 */
#include <cstring>
#include <functional>

#include "control/command_line.h"
#include "control/entry.h"
#include "control_fixture.h"
#include "serial/serial.h"
#include "settings/settings.h"

namespace {

using mvtest::ControlTest;

// The check is a lambda without captures that reads the globals after the parse, so a single table
// can look at different settings for each word.
struct OptionCase {
    const char* word;
    std::function<void()> check;
};

class OptionsTest : public ControlTest {};

TEST_F(OptionsTest, OptionWordsGiveTheirSettings) {
    // Numbers are narrowed to the field before the range check: 300 becomes 300 - 256 = 44,
    // "/n=256" becomes 0 and is accepted, and 65541 - 65536 gives a delay of 5. Out-of-range
    // values get a fixed substitute, 5 for the noise level and 15 for the delay. When an option is
    // repeated, the first one counts, so "/n=3/n=9" gives 3.
    const OptionCase cases[] = {
        {"/tx", [] { EXPECT_EQ(transmit, 1); }},
        {"/tx/rx", [] { EXPECT_EQ(transmit, 0); }},
        {"/rx/tx", [] { EXPECT_EQ(transmit, 0); }},
        {"/bios/l=1",
         [] {
             EXPECT_EQ(console_mode, 1);
             EXPECT_EQ(msg_line, 0);
         }},
        {"/l=0",
         [] {
             EXPECT_EQ(msg_line, 0);
             EXPECT_EQ(console_mode, 0);
         }},
        {"/l=300", [] { EXPECT_EQ(msg_line, 44); }},
        {"/n=7", [] { EXPECT_EQ(+settings.noise_level, 7); }},
        {"/n=11", [] { EXPECT_EQ(+settings.noise_level, 5); }},
        {"/n=-1", [] { EXPECT_EQ(+settings.noise_level, 5); }},
        {"/n=256", [] { EXPECT_EQ(+settings.noise_level, 0); }},
        {"/n=3/n=9", [] { EXPECT_EQ(+settings.noise_level, 3); }},
        {"/d=31", [] { EXPECT_EQ(+settings.extra_delay, 15); }},
        {"/d=30", [] { EXPECT_EQ(+settings.extra_delay, 30); }},
        {"/d=5/log",
         [] {
             EXPECT_EQ(+settings.extra_delay, 5);
             EXPECT_EQ(log_on, 1);
         }},
        {"/d= \t-3x", [] { EXPECT_EQ(+settings.extra_delay, -3); }},
        {"/d=+7", [] { EXPECT_EQ(+settings.extra_delay, 7); }},
        {"/d=", [] { EXPECT_EQ(+settings.extra_delay, 0); }},
        {"/d=65541", [] { EXPECT_EQ(+settings.extra_delay, 5); }},
        {"/s=x", [] { EXPECT_EQ(+settings.block_mode, 'c'); }},
        {"/s=q", [] { EXPECT_EQ(+settings.block_mode, 'q'); }},
        {"/s=", [] { EXPECT_EQ(+settings.block_mode, 'c'); }},
        {"/p=2",
         [] {
             // The option takes the COM number while port_index counts from zero. The registers
             // follow from the base: 0x2F8 plus 1, 3, 4, 5 and 6. The vector is 8 plus the IRQ, so
             // IRQ 3 gives 11.
             EXPECT_EQ(+settings.port_index, 1);
             EXPECT_EQ(uart_ports.data, 0x2F8);
             EXPECT_EQ(uart_ports.ier, 0x2F9);
             EXPECT_EQ(uart_ports.lcr, 0x2FB);
             EXPECT_EQ(uart_ports.mcr, 0x2FC);
             EXPECT_EQ(uart_ports.lsr, 0x2FD);
             EXPECT_EQ(uart_ports.msr, 0x2FE);
             EXPECT_EQ(irq_vector, 11);
         }},
        {"/p=3",
         [] {
             EXPECT_EQ(uart_ports.data, 0x3E8);
             EXPECT_EQ(uart_ports.msr, 0x3EE);
             EXPECT_EQ(irq_vector, 12);
         }},
        {"/p=4",
         [] {
             EXPECT_EQ(uart_ports.data, 0x2E8);
             EXPECT_EQ(uart_ports.lsr, 0x2ED);
             EXPECT_EQ(irq_vector, 11);
         }},
        {"/p=0",
         [] {
             // Port numbers outside 1 to 4 fall back to COM1, as the cases for 5 and -1 show too.
             EXPECT_EQ(+settings.port_index, 0);
             EXPECT_EQ(uart_ports.data, 0x3F8);
             EXPECT_EQ(irq_vector, 12);
         }},
        {"/p=5",
         [] {
             EXPECT_EQ(+settings.port_index, 0);
             EXPECT_EQ(uart_ports.data, 0x3F8);
             EXPECT_EQ(irq_vector, 12);
         }},
        {"/p=-1",
         [] {
             EXPECT_EQ(+settings.port_index, 0);
             EXPECT_EQ(uart_ports.lcr, 0x3FB);
         }},
        {"/P=2/TX",
         [] {
             EXPECT_EQ(+settings.port_index, 0);
             EXPECT_EQ(transmit, 0);
         }},  // the parser sees no capitals
        {"/bbs/debug/off/pause/multi/old/dcd/cts",
         [] {
             EXPECT_EQ(+settings.bbs_mode, 1);
             EXPECT_EQ(debug_dump, 1);
             EXPECT_EQ(+settings.recovery, 0);
             EXPECT_EQ(+settings.pause_alarm, 1);
             EXPECT_EQ(+settings.multi, 1);
             EXPECT_EQ(old_mode, 1);
             // carrier_check is 1 at program start, so this option clears its flag instead of
             // setting it.
             EXPECT_EQ(carrier_check, 0);
             EXPECT_EQ(cts_check, 1);
         }},
        {"/quit/p=2/tx/d=9",
         [] {
             // /quit ends the parse: the port, direction and delay after it are not applied, and
             // not even the label is built.
             EXPECT_EQ(quit_request, 1);
             EXPECT_EQ(+settings.port_index, 0);
             EXPECT_EQ(transmit, 0);
             EXPECT_EQ(+settings.extra_delay, 0);
             EXPECT_STREQ(port_label, "");
         }},
        {"tx p=2 nonsense",
         [] {
             EXPECT_EQ(transmit, 0);
             EXPECT_EQ(+settings.port_index, 0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        // Without a fresh start a value could leak into the next case; the /quit case, for
        // example, expects a delay of 0 after earlier words have set others.
        restart();
        parse_options(c.word, 1);
        c.check();
    }
}

TEST_F(OptionsTest, FlagsAreOnlyEverSet) {
    settings.recovery = 0;
    settings.bbs_mode = 1;
    parse_options("/tx/log", 1);
    // This word names neither /tx nor /log, so a parser that cleared its flags at the start of
    // each pass would fail the checks on log_on and transmit.
    parse_options("/p=2", 1);
    EXPECT_EQ(+settings.recovery, 0);
    EXPECT_EQ(+settings.bbs_mode, 1);
    EXPECT_EQ(log_on, 1);
    EXPECT_EQ(transmit, 1);
}

TEST_F(OptionsTest, SpeedIsMappedReadFromTheUartOrLeftAlone) {
    latch.divisor = 48;  // 2400 bit/s in the UART
    parse_options("/b=9600/tx/p=1", 1);
    EXPECT_EQ(+settings.speed_code, 0xE0);
    EXPECT_EQ(baud, 9600);
    EXPECT_STREQ(port_label, "TX: COM1 9600bps");

    // A second command without "/b=": the mapped code falls back to the UART.
    parse_options("/rx", 1);
    // 0xE0 is not itself a speed that /b= knows, so the second pass drops it to 0 and works the
    // rate out from the divisor: 115200 / 48 = 2400.
    EXPECT_EQ(+settings.speed_code, 0);
    EXPECT_EQ(baud, 2400);
    EXPECT_STREQ(port_label, "RX: COM1 2400bps");
    // Reading the divisor means setting the latch bit in the line control register. If that bit
    // stayed set, the data port would go on addressing the divisor instead of received bytes.
    EXPECT_EQ(latch.lcr, 0x03) << "the line control register is given back";

    // An unsupported speed is read from the UART as well.
    latch.divisor = 96;
    parse_options("/b=19200", 1);
    EXPECT_EQ(+settings.speed_code, 0);
    EXPECT_EQ(baud, 1200);

    // "/b=" counts only on a command line; a hot-key pass maps nothing.
    settings.speed_code = 2400;
    parse_options(nullptr, 0);
    EXPECT_EQ(+settings.speed_code, 2400);
    // Pass 2 does map the stored speed. The codes seen in these tests lie 0x20 apart: 2400 is
    // 0xA0, 4800 is 0xC0 and 9600 is 0xE0.
    parse_options(nullptr, 2);
    EXPECT_EQ(+settings.speed_code, 0xA0);
    EXPECT_EQ(baud, 2400);

    // -1: neither initialised nor read.
    settings.speed_code = -1;
    baud = 0;
    // The counter is cleared just before the call, so one register access by the pass is enough to
    // fail the test.
    latch.accesses = 0;
    parse_options("/tx", 1);
    EXPECT_EQ(+settings.speed_code, -1);
    EXPECT_EQ(latch.accesses, 0);
    EXPECT_STREQ(port_label, "TX: COM1 Unknown bps");
}

TEST_F(OptionsTest, PortOverrideAppliesToCom3AndCom4FromALoadedFile) {
    // Neither value belongs to a standard port, so a match below can only come from the override.
    // They are stored directly in the record, which bypasses the bounds load_settings applies to a
    // file.
    settings.cfg_port_base = 0x338;
    settings.cfg_irq_vector = 15;
    parse_options("/p=4", 1);
    EXPECT_EQ(uart_ports.data, 0x2E8) << "no settings file, no override";

    settings_loaded = 1;
    parse_options("/p=4", 1);
    EXPECT_EQ(uart_ports.data, 0x338);
    EXPECT_EQ(uart_ports.ier, 0x339);
    EXPECT_EQ(uart_ports.lcr, 0x33B);
    EXPECT_EQ(uart_ports.mcr, 0x33C);
    EXPECT_EQ(uart_ports.lsr, 0x33D);
    EXPECT_EQ(uart_ports.msr, 0x33E);
    EXPECT_EQ(irq_vector, 15);
    EXPECT_EQ(+settings.port_index, 3);
    EXPECT_STREQ(port_label, "RX: COM4 Unknown bps");

    parse_options("/p=2", 1);
    EXPECT_EQ(uart_ports.data, 0x2F8) << "COM2 never moves";
    EXPECT_EQ(irq_vector, 11);

    // select_port takes the COM number, so 3 means COM3 at 0x3E8. The override of 0x338 is still
    // loaded and would show if the next pass applied it.
    select_port(3);
    parse_options(nullptr, 0);
    EXPECT_EQ(uart_ports.data, 0x3E8) << "a hot-key pass does not move the port";
}

TEST_F(OptionsTest, TimeoutTableFollowsTheExtraDelay) {
    parse_options("/tx", 1);
    // An entry is its index in seconds times 18 ticks, so entry 3 is 54 and entry 45 is 810.
    EXPECT_EQ(timeout_table[0], 0);
    EXPECT_EQ(timeout_table[1], 18);
    EXPECT_EQ(timeout_table[3], 54);
    EXPECT_EQ(timeout_table[45], 810);
    parse_options("/d=30", 1);
    // The extra delay is added to the index before scaling: (0 + 30) * 18 = 540 and (59 + 30) * 18
    // = 1602.
    EXPECT_EQ(timeout_table[0], 540);
    EXPECT_EQ(timeout_table[59], 1602);
    // A negative delay shortens the waits but never below one second.
    restart();
    parse_options("/d=-2", 1);
    EXPECT_EQ(timeout_table[0], 0);
    EXPECT_EQ(timeout_table[1], 18);
    // 3 - 2 leaves one second, 18 ticks. Entry 1 would come to -1 second and is raised to one,
    // while entry 0 stays 0.
    EXPECT_EQ(timeout_table[3], 18);
    EXPECT_EQ(timeout_table[5], 54);
    EXPECT_EQ(timeout_table[45], 774);
    // 1062 is 59 * 18, the top entry without a delay. Entries are unsigned, so a negative wait
    // that slipped through would wrap to a huge value and be caught here.
    for (uint16_t entry : timeout_table) EXPECT_LE(entry, 1062);
}

TEST_F(OptionsTest, PortLabelNamesDirectionPortAndSpeed) {
    // An index outside 0 to 3 drops the COM name, a direction other than 1 reads as RX, and a
    // speed that is not supported reads as Unknown.
    struct {
        int16_t port;
        uint16_t direction;
        int16_t speed;
        const char* label;
    } cases[] = {
        {1, 1, 2400, "TX: COM2 2400bps"},      {0, 0, 300, "RX: COM1 300bps"}, {2, 0, 4800, "RX: COM3 4800bps"},
        {3, 1, 1200, "TX: COM4 1200bps"},      {7, 0, 9600, "RX: 9600bps"},    {-1, 2, 0, "RX: Unknown bps"},
        {0, 1, 19200, "TX: COM1 Unknown bps"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        settings.port_index = c.port;
        transmit = c.direction;
        // With -1 the pass leaves the UART alone, so the baud set on the next line survives into
        // the label.
        settings.speed_code = -1;
        baud = c.speed;
        parse_options(nullptr, 0);
        EXPECT_STREQ(port_label, c.label);
    }
}

// --speed: the line is opened at that rate, so no option pass programs the
// UART's speed, and the label shows the rate whatever /b= or tavlin.cfg say.
TEST_F(OptionsTest, GivenLineSpeedWinsOverBAndShowsInTheLabel) {
    line_speed_override = 115200;
    // A divisor of 12 stands for 9600, so a label built from the UART would differ from the
    // expected 115200.
    latch.divisor = 12;
    parse_options("/b=2400/tx/p=2", 1);
    EXPECT_EQ(+settings.speed_code, 0);
    EXPECT_STREQ(port_label, "TX: COM2 115200bps");
    settings.speed_code = 9600;
    parse_options(nullptr, 2);
    EXPECT_EQ(+settings.speed_code, 0);
    line_speed_override = 4000000;
    parse_options("/rx/p=4", 1);
    EXPECT_STREQ(port_label, "RX: COM4 4000000bps");
    // Cleared by hand so that the override cannot carry over into a later test's label.
    line_speed_override = 0;
}

// Leading spaces and tabs are skipped but a newline is not, one sign may follow, and digits are
// read up to the first other character. The result wraps to 16 bits: 70000 - 65536 = 4464, and
// 32768 becomes -32768.
TEST(NumberField, ReadsLikeTheOptionsDo) {
    struct {
        const char* text;
        int16_t value;
    } cases[] = {{"5/log", 5}, {"  \t42", 42},   {"-17x", -17},     {"+3", 3},       {"", 0},   {"x5", 0},
                 {"- 5", 0},   {"32767", 32767}, {"32768", -32768}, {"70000", 4464}, {"\n5", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_number(c.text), c.value);
    }
}

}  // namespace
