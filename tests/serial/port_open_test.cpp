// open_port and close_port: what they set up, and that they give back the
// UART, the 8259 mask and the vectors as they found them.
#include "platform/devices/uart8250.h"
#include "serial_fixture.h"

namespace mvtest {
namespace {

// Does nothing; it only supplies an address that can be told from the driver's own handlers.
void other_handler(pc::Regs&) {}

// Holds what a run changes and must give back: two UART registers, the interrupt mask and three
// vectors.
struct Snapshot {
    uint8_t ier, mcr, mask;
    pc::FarPtr irq, brk, ctrl_c;
};
// The registers read are those of COM1, whatever uart_ports says. Only the line's own interrupt
// vector is chosen by the caller.
Snapshot snapshot(uint8_t vector) {
    return {pc::in8(0x3F9),         pc::in8(0x3FC),       pc::in8(0x21),
            pc::get_vector(vector), pc::get_vector(0x1B), pc::get_vector(0x23)};
}
void expect_same(const Snapshot& a, const Snapshot& b) {
    EXPECT_EQ(a.ier, b.ier);
    EXPECT_EQ(a.mcr, b.mcr);
    EXPECT_EQ(a.mask, b.mask);
    EXPECT_EQ(a.irq, b.irq);
    EXPECT_EQ(a.brk, b.brk);
    EXPECT_EQ(a.ctrl_c, b.ctrl_c);
}

TEST_F(SerialLine, OpenPortTakesOverTheUartAndClosePortGivesItBack) {
    // A terminal program had the port: its handler, its IER and MCR.
    pc::FarPtr theirs = pc::register_handler(other_handler, 0x2000);
    pc::set_vector(0x0C, theirs);
    pc::set_vector(0x1B, theirs);
    // These values differ from what open_port sets, so the comparison at the end shows a real
    // restore and not a register that was left alone.
    pc::out8(0x3F9, 0x03);
    pc::out8(0x3FC, 0x09);
    Snapshot before = snapshot(0x0C);

    open_port();
    EXPECT_EQ(pc::handler_at(pc::get_vector(0x0C)), &serial_interrupt);
    EXPECT_EQ(pc::handler_at(pc::get_vector(0x1B)), &ignore_break);
    EXPECT_EQ(pc::handler_at(pc::get_vector(0x23)), &ignore_break);
    // Of the two interrupts enabled before, only the one for received data remains.
    EXPECT_EQ(pc::in8(0x3F9), 0x01);
    // Bits 0 and 1 raise DTR and RTS, and bit 3 is OUT2, which lets the interrupt through to the
    // 8259 on a PC.
    EXPECT_EQ(pc::in8(0x3FC), 0x0B);
    // Vector 0x0C belongs to IRQ 4, whose mask bit is 1 << 4 = 0x10. The other bits stay as they
    // were.
    EXPECT_EQ(pc::in8(0x21), before.mask & ~0x10);
    EXPECT_TRUE(peer->dtr() && peer->rts());

    close_port();
    expect_same(snapshot(0x0C), before);
    EXPECT_EQ(pc::in8(0x3FD) & 0x01, 0) << "a pending byte was cleared";
}

TEST_F(SerialLine, OpenPortWaitsForATickBeforeRaisingOut2) {
    // Ten milliseconds move the clock off the tick boundary. A tick lasts about 55 ms, so waiting
    // for the next one raises the count by exactly 1.
    pc::advance_ns(10'000'000);
    uint32_t t = tick_count();
    open_port();
    EXPECT_EQ(tick_count(), t + 1);
}

TEST_F(SerialLine, BbsModeLeavesCtrlBreakAndCtrlCAlone) {
    // Has to be set before open_port, which decides there whether to take the two break vectors.
    settings.bbs_mode = 1;
    Snapshot before = snapshot(0x0C);
    open_port();
    EXPECT_EQ(pc::get_vector(0x1B), before.brk);
    EXPECT_EQ(pc::get_vector(0x23), before.ctrl_c);
    close_port();
    expect_same(snapshot(0x0C), before);
}

TEST_F(SerialLine, TheMaskLosesTheBitOfTheVector) {
    struct Case {
        uint16_t vector;
        // For vectors 8 to 15 the bit is 1 << (vector - 8), so 11 gives 0x08 and 15 gives 0x80.
        // The last two cases, 0x71 and 7, lie outside that range and get 0x10, the bit of IRQ 4.
        uint8_t cleared;
    } cases[] = {{11, 0x08}, {12, 0x10}, {15, 0x80}, {9, 0x02}, {0x71, 0x10}, {7, 0x10}};
    for (const auto& c : cases) {
        boot();
        // The bits under test must be set beforehand, otherwise a bit that open_port fails to
        // clear would go unnoticed.
        pc::out8(0x21, 0xFE);  // all masked but the timer
        irq_vector = c.vector;
        Snapshot before = snapshot(uint8_t(c.vector));
        open_port();
        EXPECT_EQ(pc::in8(0x21), 0xFE & ~c.cleared) << c.vector;
        EXPECT_EQ(pc::handler_at(pc::get_vector(uint8_t(c.vector))), &serial_interrupt);
        close_port();
        expect_same(snapshot(uint8_t(c.vector)), before);
    }
}

TEST_F(SerialLine, ThePortIsInitialisedThroughTheBiosOnlyForASpeedCode) {
    struct Case {
        int16_t speed_code;
        // Codes of 0 and below leave the line as it is, so those two cases expect the 19200 the
        // peer starts with.
        uint32_t bps;
    } cases[] = {{0xE0, 9600}, {0xA0, 2400}, {0x40, 300}, {0, 19200}, {-1, 19200}};
    for (const auto& c : cases) {
        boot();
        // The old peer has to go first. Assigning the new one directly would construct it while
        // the old one was still attached to the port.
        peer.reset();
        pc::LineFormat f;
        // 19200 with seven data bits and even parity matches none of the BIOS results, so an
        // untouched line can be recognised.
        f.bps = 19200;
        f.data_bits = 7;
        f.parity = pc::Parity::even;
        peer = std::make_unique<ScriptedPeer>(1, f);
        settings.speed_code = c.speed_code;
        open_port();
        EXPECT_EQ(peer->format().bps, c.bps) << c.speed_code;
        EXPECT_EQ(peer->format().data_bits, c.speed_code > 0 ? 8 : 7) << "8N1 from the BIOS";
        EXPECT_EQ(peer->format().parity, c.speed_code > 0 ? pc::Parity::none : pc::Parity::even);
        close_port();
        EXPECT_EQ(peer->format().bps, c.bps) << "the speed stays after the run";
    }
}

TEST_F(SerialLine, ThePortIndexNamesThePortTheBiosInitialises) {
    ScriptedPeer com3(3);
    // The index counts from 0, so 2 means COM3. The register addresses are set separately below,
    // and both have to name the same port.
    settings.port_index = 2;
    settings.speed_code = 0xC0;
    uart_ports = UartPorts{0x3E8, 0x3E9, 0x3EB, 0x3EC, 0x3ED, 0x3EE};
    open_port();
    EXPECT_EQ(com3.format().bps, 4800u);
    EXPECT_EQ(peer->format().bps, 9600u) << "COM1 untouched";
    close_port();
}

TEST_F(SerialLine, TheReceiveInterruptFillsTheRingAndCloseStopsIt) {
    open_port();
    peer->feed({0x10, 0x20, 0x30});
    // Three characters take about 3 ms at 9600 bit/s, well within one tick, so all of them have
    // arrived afterwards.
    pc::advance_ticks(1);
    EXPECT_EQ(rx_ring.count, 3);
    EXPECT_EQ(rx_ring.head, 3);
    EXPECT_EQ(rx_ring.buffer[0], 0x10);
    EXPECT_EQ(rx_ring.buffer[2], 0x30);
    close_port();
    peer->feed({0x40});
    pc::advance_ticks(1);
    EXPECT_EQ(rx_ring.count, 3) << "between runs nothing is received into the ring";
}

TEST_F(SerialLine, OpenPortEmptiesTheRingsContentsButNotItsIndices) {
    rx_ring.buffer[100] = 0xAA;
    // Head and tail get different nonzero values, so a reset of either one would be seen.
    rx_ring.head = 7;
    rx_ring.tail = 5;
    open_port();
    EXPECT_EQ(rx_ring.buffer[100], 0);
    EXPECT_EQ(rx_ring.head, 7);
    EXPECT_EQ(rx_ring.tail, 5);
}

TEST_F(SerialLine, ResetPutsTheProgramStartValuesBack) {
    // The values are first moved away from their start values, so the checks cannot pass without a
    // reset.
    uart_ports = UartPorts{0x2F8, 0x2F9, 0x2FB, 0x2FC, 0x2FD, 0x2FE};
    irq_vector = 11;
    baud = 2400;
    rx_paused = 1;
    rx_ring.head = 9;
    reset_serial_state();
    EXPECT_EQ(uart_ports.data, 0x3F8);
    EXPECT_EQ(uart_ports.msr, 0x3FE);
    EXPECT_EQ(irq_vector, 12);
    EXPECT_EQ(baud, 0);
    EXPECT_EQ(rx_paused, 0);
    EXPECT_EQ(rx_ring.head, 0);
}

}  // namespace
}  // namespace mvtest
