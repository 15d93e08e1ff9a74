// The four 8250/16450 UARTs of the virtual PC (COM1..COM4).
//
// Registers at base +0..+7: data / divisor latch low, IER / divisor latch
// high, IIR, LCR, MCR, LSR, MSR, scratch. One-byte receive and transmit
// registers; the interrupt request goes to the 8259 only while MCR OUT2 is
// set. Each port's line side is a LineBackend (platform/devices/line.h), taken
// from the line factory when the program first touches the port, unless a
// test attached one before.
#pragma once

#include <cstdint>

#include "platform/pc.h"

namespace pc {

constexpr uint16_t kComBase[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
constexpr uint8_t kComIrq[4] = {4, 3, 4, 3};

// Register offsets and bits.
namespace uart {
constexpr uint16_t kData = 0, kIer = 1, kIir = 2, kLcr = 3, kMcr = 4, kLsr = 5, kMsr = 6, kScratch = 7;
constexpr uint8_t kIerRx = 0x01, kIerTx = 0x02, kIerLine = 0x04, kIerModem = 0x08;
constexpr uint8_t kIirNone = 0x01, kIirModem = 0x00, kIirTx = 0x02, kIirRx = 0x04, kIirLine = 0x06;
constexpr uint8_t kLcrDlab = 0x80, kLcrBreak = 0x40;
constexpr uint8_t kMcrDtr = 0x01, kMcrRts = 0x02, kMcrOut1 = 0x04, kMcrOut2 = 0x08, kMcrLoop = 0x10;
constexpr uint8_t kLsrDr = 0x01, kLsrOe = 0x02, kLsrPe = 0x04, kLsrFe = 0x08, kLsrBi = 0x10, kLsrThre = 0x20,
                  kLsrTemt = 0x40;
constexpr uint8_t kMsrDcts = 0x01, kMsrDdsr = 0x02, kMsrTeri = 0x04, kMsrDdcd = 0x08, kMsrCts = 0x10, kMsrDsr = 0x20,
                  kMsrRi = 0x40, kMsrDcd = 0x80;
constexpr uint32_t kClockHz = 115200;  // 1.8432 MHz / 16: divisor 1
}  // namespace uart

// Brings up the UARTs and the BIOS's table of COM port addresses (boot()).
// Lines attached before are given up (owned ones are drained and closed).
void init_uart8250(const MachineConfig& cfg);

// Drains and closes every line (program end).
void close_lines();

struct UartStats {
    uint64_t sent = 0;         // bytes handed to the line
    uint64_t received = 0;     // bytes presented in the receive register
    uint64_t stall_drops = 0;  // bytes given up after the line refused them for 10 s
};
UartStats uart_stats(int com);

}  // namespace pc
