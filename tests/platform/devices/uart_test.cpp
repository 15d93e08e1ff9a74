// The 8250/16450 model, driven through its ports with a scripted peer on the
// line, on the virtual clock.
#include <gtest/gtest.h>

#include "platform/boot.h"
#include "platform/devices/line.h"
#include "platform/devices/uart8250.h"
#include "platform/host/line_open.h"
#include "platform/pc.h"
#include "support/scripted_peer.h"

namespace {

using mvtest::Bytes;
using mvtest::ScriptedPeer;
using namespace pc::uart;

constexpr uint16_t kCom1 = 0x3F8;

// Runs on the virtual clock, so the tests can compare times to within a few nanoseconds.
pc::MachineConfig virtual_pc() {
    pc::MachineConfig cfg;
    cfg.clock = pc::ClockKind::virtual_clock;
    return cfg;
}

pc::LineFormat format(uint32_t bps, uint8_t bits = 8, pc::Parity parity = pc::Parity::none, uint8_t stop = 1) {
    pc::LineFormat f;
    f.bps = bps;
    f.data_bits = bits;
    f.parity = parity;
    f.stop_bits = stop;
    return f;
}

// A read is not passive: it clears the overrun bit, and without pacing it offers a refused byte to
// the line again.
uint8_t lsr(uint16_t base = kCom1) { return pc::in8(uint16_t(base + kLsr)); }

// With DLAB set, the data and interrupt-enable offsets hold the low and high half of the divisor:
// 384 is 0x180, so 0x80 and then 0x01. The last write must have DLAB clear, because that is what
// passes the new rate and format to the line.
void set_divisor(uint16_t base, uint16_t d, uint8_t lcr) {
    pc::out8(uint16_t(base + kLcr), kLcrDlab);
    pc::out8(uint16_t(base + kData), uint8_t(d & 0xFF));
    pc::out8(uint16_t(base + kIer), uint8_t(d >> 8));
    pc::out8(uint16_t(base + kLcr), lcr);
}

// Counts the interrupts a port's vector receives and reads the byte each time.
int irq_count = 0;
std::vector<uint8_t> irq_bytes;
void counting_handler(pc::Regs&) {
    ++irq_count;
    // Reading the byte frees the receiver for the next one, which then raises its own interrupt.
    if (pc::in8(kCom1 + kLsr) & kLsrDr) irq_bytes.push_back(pc::in8(kCom1 + kData));
    // End of interrupt to the 8259; without it IRQ 4 stays in service and further requests are
    // held back.
    pc::out8(0x20, 0x20);
}

class Uart : public ::testing::Test {
  protected:
    // The counters are globals shared with the interrupt handler, so they are reset here.
    // thre_irqs is not among them; its test resets it itself.
    void SetUp() override {
        pc::boot(virtual_pc());
        pc::set_line_pacing(true);
        irq_count = 0;
        irq_bytes.clear();
    }
    // Tests that switch pacing off leave it to this, which also runs when an ASSERT ends the test
    // early.
    void TearDown() override { pc::set_line_pacing(true); }
};

// The divisor is 115200 / bps, so 2400 gives 48. In LCR, 0x1A is 0x02 for 7 data bits, 0x08 for
// parity on and 0x10 for even; 0x0F adds 0x04 for the second stop bit to 8 bits with odd parity.
TEST_F(Uart, StartsWithTheLinesSettingsInDivisorAndLcr) {
    struct Case {
        pc::LineFormat f;
        uint16_t divisor;
        uint8_t lcr;
    } cases[] = {
        {format(9600), 12, 0x03},
        {format(2400, 7, pc::Parity::even), 48, 0x1A},
        {format(300, 8, pc::Parity::odd, 2), 384, 0x0F},
        {format(115200, 5, pc::Parity::mark), 1, 0x28},
        {format(460800), 1, 0x03},  // faster than divisor 1 can say: the line keeps its rate
    };
    for (const auto& c : cases) {
        pc::boot(virtual_pc());
        ScriptedPeer peer(1, c.f);
        EXPECT_EQ(pc::in8(kCom1 + kLcr), c.lcr) << c.f.bps;
        // DLAB is added to the current LCR value, so the format bits stay the same while the
        // divisor is read. Writing the old value back must not count as a new setting: the 460800
        // line would otherwise drop to the 115200 that divisor 1 stands for.
        pc::out8(kCom1 + kLcr, uint8_t(c.lcr | kLcrDlab));
        uint16_t d = uint16_t(pc::in8(kCom1 + kData) | (pc::in8(kCom1 + kIer) << 8));
        pc::out8(kCom1 + kLcr, c.lcr);
        EXPECT_EQ(d, c.divisor) << c.f.bps;
        EXPECT_EQ(peer.format(), c.f) << "reading the registers changes nothing on the line";
    }
}

TEST_F(Uart, DivisorAndLcrReachTheLineWhenDlabIsCleared) {
    ScriptedPeer peer(1, format(9600));
    pc::out8(kCom1 + kLcr, kLcrDlab);
    pc::out8(kCom1 + kData, 0x80);  // 384: 300 bit/s
    pc::out8(kCom1 + kIer, 0x01);
    EXPECT_EQ(peer.format().bps, 9600u) << "nothing changes while DLAB is set";
    pc::out8(kCom1 + kLcr, 0x1A);  // 7 data bits, even parity
    EXPECT_EQ(peer.format(), format(300, 7, pc::Parity::even));
    set_divisor(kCom1, 12, 0x03);
    EXPECT_EQ(peer.format(), format(9600));
    // 115200 / 1047 is 110.03, which the line has to see as the whole rate 110.
    set_divisor(kCom1, 1047, 0x03);
    EXPECT_EQ(peer.format().bps, 110u);
}

TEST_F(Uart, RegistersReadBackAsOnTheChip) {
    ScriptedPeer peer;
    pc::out8(kCom1 + kScratch, 0x5A);
    EXPECT_EQ(pc::in8(kCom1 + kScratch), 0x5A);
    // All ones shows which bits exist: four in IER, five in MCR.
    pc::out8(kCom1 + kIer, 0xFF);
    EXPECT_EQ(pc::in8(kCom1 + kIer), 0x0F);
    pc::out8(kCom1 + kMcr, 0xFF);
    EXPECT_EQ(pc::in8(kCom1 + kMcr), 0x1F);
    // The 0xFF above also switched on loop-back and all interrupt sources; both registers go back
    // to 0 before the idle state is checked.
    pc::out8(kCom1 + kMcr, 0x00);
    pc::out8(kCom1 + kIer, 0x00);
    EXPECT_EQ(pc::in8(kCom1 + kIir), kIirNone);
    EXPECT_EQ(lsr(), kLsrThre | kLsrTemt);
    EXPECT_EQ(pc::in8(0x3FF + 1), 0xFF) << "beyond the UART's eight registers";
}

// A character lasts bits * divisor / 115200 seconds: 10 * 12 / 115200 is 1041667 ns, and 11 bits
// at the same divisor take 1145833 ns.
TEST_F(Uart, TransmissionIsPacedAtTheDivisorsRateAndCharacterLength) {
    struct Case {
        uint16_t divisor;
        uint8_t lcr;
        uint64_t char_ns;
    } cases[] = {
        {12, 0x03, 1041667},    // 9600 8N1: 10 bits
        {12, 0x1E, 1145833},    // 9600 7E2: start, 7 data, parity, 2 stop = 11 bits
        {1, 0x03, 86806},       // 115200 8N1
        {384, 0x00, 23333333},  // 300 5N1: 7 bits
    };
    for (const auto& c : cases) {
        pc::boot(virtual_pc());
        ScriptedPeer peer;
        set_divisor(kCom1, c.divisor, c.lcr);
        uint64_t t0 = pc::now_ns();
        for (uint8_t b : {0x11, 0x22, 0x33, 0x44}) {
            // Nothing here advances the clock explicitly. The polling itself has to carry virtual
            // time to the moment the register empties, or the loop would not end.
            while (!(lsr() & kLsrThre)) {}
            pc::out8(kCom1 + kData, b);
        }
        while (!(lsr() & kLsrTemt)) {}
        ASSERT_EQ(peer.sent(), Bytes({0x11, 0x22, 0x33, 0x44}));
        const auto& log = peer.sent_log();
        for (size_t i = 1; i < log.size(); ++i) {
            uint64_t gap = log[i].ns - log[i - 1].ns;
            EXPECT_NEAR(double(gap), double(c.char_ns), 2.0) << "divisor " << c.divisor << " byte " << i;
        }
        // The first byte leaves at once and TEMT comes back when the fourth is fully out, so the
        // whole run is four character times, with one per cent of a character allowed for polling.
        EXPECT_NEAR(double(pc::now_ns() - t0), 4.0 * double(c.char_ns), double(c.char_ns) / 100);
    }
}

TEST_F(Uart, ThreMeansTheByteIsOnItsWayAndTheHoldingRegisterWaits) {
    ScriptedPeer peer;
    pc::out8(kCom1 + kData, 0xA1);
    EXPECT_EQ(peer.sent(), Bytes({0xA1})) << "the shifter takes the first byte at once";
    // THRE set with TEMT clear: the holding register is free again while the shifter is still
    // busy.
    EXPECT_EQ(lsr() & (kLsrThre | kLsrTemt), kLsrThre);
    pc::out8(kCom1 + kData, 0xA2);
    EXPECT_EQ(lsr() & (kLsrThre | kLsrTemt), 0);
    EXPECT_EQ(peer.sent().size(), 1u) << "the second waits in THR while the first is on the wire";
    // One character time at 9600 8N1, rounded up so that the end of the first byte falls inside
    // the step. The second byte then moves to the shifter and is logged as sent.
    pc::advance_ns(1041667);
    EXPECT_EQ(peer.sent(), Bytes({0xA1, 0xA2}));
    EXPECT_EQ(lsr() & (kLsrThre | kLsrTemt), kLsrThre);
    pc::advance_ns(1041667);
    EXPECT_EQ(lsr() & (kLsrThre | kLsrTemt), kLsrThre | kLsrTemt);
}

TEST_F(Uart, WithoutPacingBytesLeaveAtOnce) {
    ScriptedPeer peer;
    pc::set_line_pacing(false);
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(lsr() & kLsrThre);
        pc::out8(kCom1 + kData, uint8_t(i));
    }
    EXPECT_EQ(peer.sent().size(), 100u);
    // Equal times on the first and last byte show that none of the hundred waited for a character
    // time.
    EXPECT_EQ(peer.sent_log().back().ns, peer.sent_log().front().ns);
}

// A line on the host's terms (as a socket is, not timed by the machine):
// records what it is given and refuses while told to.
class RecordingLine final : public pc::LineBackend {
  public:
    bool refuse = false;
    Bytes sent;
    pc::ModemIn modem_in(uint64_t) override { return {}; }
    int receive(uint64_t) override { return pc::kRxNone; }
    // False means the byte was not taken and remains with the UART, so sent lists accepted bytes
    // in their order.
    bool send(uint8_t b, uint64_t) override {
        if (refuse) return false;
        sent.push_back(b);
        return true;
    }
};

TEST_F(Uart, WithoutPacingARefusedByteWaitsInTheHoldingRegisterAndGoesFirst) {
    RecordingLine line;
    pc::attach_line(1, &line);
    pc::set_line_pacing(false);
    pc::out8(kCom1 + kData, 1);
    pc::out8(kCom1 + kData, 2);
    EXPECT_EQ(line.sent, Bytes({1, 2}));
    EXPECT_EQ(lsr() & (kLsrThre | kLsrTemt), kLsrThre | kLsrTemt);
    line.refuse = true;
    pc::out8(kCom1 + kData, 3);
    EXPECT_EQ(lsr() & (kLsrThre | kLsrTemt), 0) << "the refused byte waits in THR";
    // This second read makes another attempt, which the line refuses as well; the byte must
    // survive it.
    EXPECT_EQ(lsr() & kLsrThre, 0) << "and is asked for again, not dropped";
    line.refuse = false;
    EXPECT_EQ(lsr() & (kLsrThre | kLsrTemt), kLsrThre | kLsrTemt) << "taken at the next look";
    pc::out8(kCom1 + kData, 4);
    EXPECT_EQ(line.sent, Bytes({1, 2, 3, 4}));
    // Failed attempts leave no trace in the counts: four bytes sent, none dropped.
    EXPECT_EQ(pc::uart_stats(1).sent, 4u);
    EXPECT_EQ(pc::uart_stats(1).stall_drops, 0u);
    // The machine was given a pointer to a local object, so the line is detached before that
    // object goes out of scope.
    pc::detach_line(1);
}

int thre_irqs = 0;
void thre_handler(pc::Regs&) {
    // Reading IIR names the cause and also clears a THRE request. Without this read the request
    // would stay pending and the next byte could not raise a new one.
    if (pc::in8(kCom1 + kIir) == kIirTx) ++thre_irqs;
    pc::out8(0x20, 0x20);
}

TEST_F(Uart, WithoutPacingEachByteRaisesTheThreInterruptOnceItsHandlerClearedIt) {
    RecordingLine line;
    pc::attach_line(1, &line);
    pc::set_line_pacing(false);
    thre_irqs = 0;
    pc::set_vector(0x0C, pc::register_handler(thre_handler));
    // Bit 4 of the 8259's mask is IRQ 4, whose vector is 0x0C. The interrupt also needs OUT2 in
    // MCR and the source's bit in IER.
    pc::out8(0x21, uint8_t(pc::in8(0x21) & ~0x10));
    pc::out8(kCom1 + kMcr, kMcrDtr | kMcrRts | kMcrOut2);
    pc::out8(kCom1 + kIer, kIerTx);
    pc::interrupt_point();
    EXPECT_EQ(thre_irqs, 1) << "THR empty when the interrupt is enabled";
    for (uint8_t b = 1; b <= 3; ++b) {
        pc::out8(kCom1 + kData, b);
        pc::interrupt_point();
    }
    EXPECT_EQ(thre_irqs, 4) << "one for each byte that left";
    pc::cli();
    pc::out8(kCom1 + kData, 4);
    // The handler has not run between the two writes, so the request from the first is still
    // pending and the second adds none: the count goes from 4 to 5, not 6.
    pc::out8(kCom1 + kData, 5);
    EXPECT_EQ(thre_irqs, 4);
    pc::sti();
    pc::interrupt_point();
    EXPECT_EQ(thre_irqs, 5) << "two bytes written with interrupts off: one request, taken once they are on";
    pc::out8(kCom1 + kIer, 0);
    pc::out8(kCom1 + kData, 6);
    pc::interrupt_point();
    EXPECT_EQ(thre_irqs, 5) << "IER 0: no interrupt";
    EXPECT_EQ(line.sent, Bytes({1, 2, 3, 4, 5, 6}));
    pc::detach_line(1);
}

TEST_F(Uart, AReceivedByteIsPresentedOnlyAfterThePreviousWasRead) {
    ScriptedPeer peer;
    peer.feed({1, 2, 3});
    // Long enough for all three characters at 9600 bit/s, about 3.1 ms. The model keeps the later
    // ones back instead of overwriting the unread one.
    pc::advance_ns(10'000'000);  // ten milliseconds without reading: nothing may be lost
    EXPECT_EQ(lsr(), kLsrDr | kLsrThre | kLsrTemt) << "no overrun";
    std::vector<uint8_t> got;
    while (lsr() & kLsrDr) got.push_back(pc::in8(kCom1 + kData));
    EXPECT_EQ(got, std::vector<uint8_t>({1, 2, 3}));
    EXPECT_EQ(peer.pending(), 0u);
}

TEST_F(Uart, ReceivedCharactersFollowAtMostAtTheLineRate) {
    ScriptedPeer peer;
    peer.feed({1, 2, 3, 4, 5});
    std::vector<uint64_t> at;
    while (at.size() < 5) {
        if (lsr() & kLsrDr) {
            at.push_back(pc::now_ns());
            (void)pc::in8(kCom1 + kData);
        }
    }
    // The byte is read as soon as it is seen, so the spacing comes from the line rate and not from
    // a slow reader.
    for (size_t i = 1; i < at.size(); ++i) EXPECT_NEAR(double(at[i] - at[i - 1]), 1041667.0, 2.0) << i;

    pc::set_line_pacing(false);
    peer.feed({6, 7});
    pc::advance_ns(2'000'000);
    ASSERT_TRUE(lsr() & kLsrDr);
    (void)pc::in8(kCom1 + kData);
    // No time is advanced between the read above and this look.
    EXPECT_TRUE(lsr() & kLsrDr) << "unpaced: the next one as soon as the register is free";
}

TEST_F(Uart, ReceiveInterruptIsGatedByOut2AndIer) {
    ScriptedPeer peer;
    pc::set_vector(0x0C, pc::register_handler(counting_handler));
    pc::out8(0x21, uint8_t(pc::in8(0x21) & ~0x10));
    pc::out8(kCom1 + kIer, kIerRx);
    peer.feed({0x41});
    pc::advance_ns(2'000'000);
    EXPECT_EQ(irq_count, 0) << "OUT2 clear: the request never reaches the 8259";
    pc::out8(kCom1 + kMcr, kMcrDtr | kMcrRts | kMcrOut2);
    pc::advance_ns(1'000'000);
    EXPECT_EQ(irq_count, 1) << "the byte already waiting raises the line once OUT2 is set";
    peer.feed({0x42, 0x43, 0x44});
    // Three characters need about 3.1 ms. The handler empties the register each time, so the count
    // grows by three, from 1 to 4.
    pc::advance_ns(5'000'000);
    EXPECT_EQ(irq_count, 4) << "one interrupt for each byte, back to back";
    EXPECT_EQ(irq_bytes, std::vector<uint8_t>({0x41, 0x42, 0x43, 0x44}));
    pc::out8(kCom1 + kIer, 0);
    peer.feed({0x45});
    pc::advance_ns(5'000'000);
    EXPECT_EQ(irq_count, 4) << "IER 0: no interrupt";
}

TEST_F(Uart, InterruptIdentificationByPriority) {
    ScriptedPeer peer;
    pc::out8(kCom1 + kIer, kIerRx | kIerTx | kIerModem);
    EXPECT_EQ(pc::in8(kCom1 + kIir), kIirTx) << "enabling the THRE interrupt with THR empty raises it";
    EXPECT_EQ(pc::in8(kCom1 + kIir), kIirNone) << "reading IIR cleared it";
    peer.set_dcd(false);
    // A modem change and a received byte are now pending together. IIR reports the byte first, and
    // the modem change shows once the data register has been read.
    peer.feed({0x55});
    pc::advance_ns(1000);
    EXPECT_EQ(pc::in8(kCom1 + kIir), kIirRx);
    (void)pc::in8(kCom1 + kData);
    EXPECT_EQ(pc::in8(kCom1 + kIir), kIirModem);
    // The change bit is set and the level bit clear: carrier has gone. This read also withdraws
    // the modem interrupt, as the next IIR value shows.
    EXPECT_EQ(pc::in8(kCom1 + kMsr) & (kMsrDdcd | kMsrDcd), kMsrDdcd);
    EXPECT_EQ(pc::in8(kCom1 + kIir), kIirNone);
    pc::out8(kCom1 + kData, 0x01);
    pc::advance_ns(2'000'000);
    EXPECT_EQ(pc::in8(kCom1 + kIir), kIirTx);
}

TEST_F(Uart, ModemStatusShowsTheLinesAndTheirChanges) {
    ScriptedPeer peer;
    EXPECT_EQ(pc::in8(kCom1 + kMsr), kMsrCts | kMsrDsr | kMsrDcd);
    peer.set_cts(false);
    peer.set_ri(true);
    // CTS falling sets its change bit, but RI rising shows only as a level.
    EXPECT_EQ(pc::in8(kCom1 + kMsr), kMsrDcts | kMsrDsr | kMsrRi | kMsrDcd);
    peer.set_ri(false);
    peer.set_dcd(false);
    // TERI marks the end of a ring, when RI goes from on to off. The CTS change bit is gone
    // because the previous read cleared it.
    EXPECT_EQ(pc::in8(kCom1 + kMsr), kMsrTeri | kMsrDdcd | kMsrDsr);
    EXPECT_EQ(pc::in8(kCom1 + kMsr), kMsrDsr) << "reading cleared the delta bits";
    pc::out8(kCom1 + kMcr, kMcrDtr);
    EXPECT_TRUE(peer.dtr());
    EXPECT_FALSE(peer.rts());
    pc::out8(kCom1 + kLcr, 0x03 | kLcrBreak);
    EXPECT_TRUE(peer.in_break());
}

TEST_F(Uart, LoopBackFeedsTheTransmitterIntoTheReceiver) {
    ScriptedPeer peer;
    // DTR and OUT1 are left clear, so their loop-back partners DSR and RI must read 0 below. The
    // mask 0xF0 keeps the change bits out of that comparison.
    pc::out8(kCom1 + kMcr, kMcrLoop | kMcrRts | kMcrOut2);
    peer.feed({0x99});
    EXPECT_EQ(pc::in8(kCom1 + kMsr) & 0xF0, kMsrCts | kMsrDcd) << "RTS -> CTS, OUT2 -> DCD";
    EXPECT_FALSE(peer.rts()) << "outputs are held inactive in loop-back";
    pc::out8(kCom1 + kData, 0x3C);
    pc::out8(kCom1 + kData, 0x3D);
    // Both looped characters finish within about 2.1 ms. Unlike bytes from the line, they are not
    // held back for the reader, so 0x3D replaces 0x3C and sets the overrun bit.
    pc::advance_ns(3'000'000);
    EXPECT_EQ(lsr(), kLsrDr | kLsrOe | kLsrThre | kLsrTemt) << "the second character overran the first";
    EXPECT_EQ(pc::in8(kCom1 + kData), 0x3D);
    EXPECT_EQ(lsr(), kLsrThre | kLsrTemt) << "reading LSR cleared OE";
    EXPECT_TRUE(peer.sent().empty());
    pc::out8(kCom1 + kMcr, 0);
    pc::advance_ns(2'000'000);
    EXPECT_EQ(pc::in8(kCom1 + kData), 0x99) << "the line's byte waited out the loop-back";
}

// In AL, bits 7-5 select the speed, 4-3 the parity, bit 2 the stop bits and 1-0 the length. 0x3A
// is 001 11 0 10: 150 bit/s, even, one stop bit, 7 data bits.
TEST_F(Uart, BiosInitialisesSpeedAndFormat) {
    ScriptedPeer peer(2, format(9600, 7, pc::Parity::even));
    struct Case {
        uint8_t al;
        pc::LineFormat f;
    } cases[] = {
        {0xE3, format(9600)},
        {0xA3, format(2400)},
        {0x43, format(300)},
        {0x0A, format(110, 7, pc::Parity::odd)},
        {0x3A, format(150, 7, pc::Parity::even)},
        {0x87, format(1200, 8, pc::Parity::none, 2)},
    };
    for (const auto& c : cases) {
        pc::Regs r;
        r.dx = 1;  // COM2
        r.set_al(c.al);
        r.set_ah(0);
        pc::int86(0x14, r);
        EXPECT_EQ(peer.format(), c.f) << int(c.al);
        EXPECT_EQ(r.ah(), kLsrThre | kLsrTemt);
        EXPECT_EQ(r.al(), kMsrCts | kMsrDsr | kMsrDcd);
        // The low five bits of AL have the same layout as LCR, so 0x3A must leave 0x1A there.
        EXPECT_EQ(pc::in8(0x2F8 + kLcr), c.al & 0x1F);
    }
    pc::Regs bad;
    bad.dx = 7;
    bad.ax = 0x00E3;
    pc::int86(0x14, bad);
    EXPECT_EQ(bad.ax, 0x00E3) << "no such port: registers as they were";
}

TEST_F(Uart, ALineThatCannotBeOpenedHasNoCarrierAndNeverHoldsTheProgram) {
    pc::attach_line(1, pc::host::open_line(1, "/dev/molvane-no-such-line"));
    EXPECT_EQ(pc::in8(kCom1 + kMsr) & (kMsrDcd | kMsrCts | kMsrDsr), 0);
    pc::out8(kCom1 + kLcr, kLcrDlab);
    // The two halves are ORed, so the result is 0 only if both are.
    EXPECT_EQ(pc::in8(kCom1 + kData) | pc::in8(kCom1 + kIer), 0) << "divisor 0: the speed is unknown";
    // DLAB has to be cleared first, or the bytes below would go into the divisor and not to the
    // transmitter.
    pc::out8(kCom1 + kLcr, 0x03);
    uint64_t t0 = pc::now_ns();
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(lsr() & kLsrThre);
        pc::out8(kCom1 + kData, 0x55);
    }
    EXPECT_EQ(pc::now_ns(), t0) << "bytes for nowhere take no time";
}

TEST_F(Uart, ALineThatStopsTakingBytesCannotHangTheTransmitter) {
    class Refusing : public pc::LineBackend {
      public:
        bool refuse = true;
        int taken = 0;
        pc::ModemIn modem_in(uint64_t) override { return {}; }
        int receive(uint64_t) override { return pc::kRxNone; }
        // The short circuit makes taken count accepted bytes only; the comparison after it is then
        // true.
        bool send(uint8_t, uint64_t) override { return !refuse && ++taken > 0; }
        // The line announces no event of its own, so giving up has to come from the UART's own
        // timing.
        uint64_t next_event_ns() override { return UINT64_MAX; }
    } refusing;
    pc::attach_line(1, &refusing);
    pc::set_line_pacing(false);
    pc::out8(kCom1 + kData, 1);
    EXPECT_FALSE(lsr() & kLsrThre);
    // Eleven seconds, to be past the ten-second limit.
    pc::advance_ns(11'000'000'000ull);
    EXPECT_TRUE(lsr() & kLsrThre) << "given up after ten seconds";
    EXPECT_EQ(pc::uart_stats(1).stall_drops, 1u);
    EXPECT_FALSE(pc::in8(kCom1 + kMsr) & kMsrDcd) << "a line that gave up a byte has lost its carrier";

    // While it still refuses, the next bytes go to nowhere at once: a sender
    // that ignores the carrier comes to its time-outs, not to ten seconds a byte.
    uint64_t t0 = pc::now_ns();
    for (uint8_t b = 2; b <= 5; ++b) {
        pc::out8(kCom1 + kData, b);
        ASSERT_TRUE(lsr() & kLsrThre) << "byte " << int(b);
    }
    EXPECT_EQ(pc::now_ns(), t0);
    // One drop after the long wait plus four immediate ones for bytes 2 to 5.
    EXPECT_EQ(pc::uart_stats(1).stall_drops, 5u);

    // Once it takes a byte again it is a line like any other: a refusal waits again.
    refusing.refuse = false;
    pc::out8(kCom1 + kData, 6);
    EXPECT_TRUE(lsr() & kLsrThre);
    EXPECT_EQ(refusing.taken, 1);
    refusing.refuse = true;
    pc::out8(kCom1 + kData, 7);
    EXPECT_FALSE(lsr() & kLsrThre) << "the ten seconds start again";
    // Byte 7 is held, not dropped: the accepted byte 6 ended the state in which refusals are
    // discarded at once.
    EXPECT_EQ(pc::uart_stats(1).stall_drops, 5u);
    pc::detach_line(1);
}

}  // namespace
