// Port selection, line speed and the time-out table: the part of the serial
// line that the option parser applies on every pass.
#include "platform/pc.h"
#include "serial/serial.h"
#include "settings/settings.h"

const PortTable port_table = {
    {0x3F8, 0x2F8, 0x3E8, 0x2E8},  // data
    {0x3F9, 0x2F9, 0x3E9, 0x2E9},  // IER
    {0x3FB, 0x2FB, 0x3EB, 0x2EB},  // LCR
    {0x3FC, 0x2FC, 0x3EC, 0x2EC},  // MCR
    {0x3FD, 0x2FD, 0x3ED, 0x2ED},  // LSR
    {0x3FE, 0x2FE, 0x3EE, 0x2EE},  // MSR
    {12, 11, 12, 11},              // interrupt vector: IRQ 4, IRQ 3, IRQ 4, IRQ 3
};

namespace {
constexpr uint8_t kLcrDlab = 0x80;
}  // namespace

void fill_default_timeouts() {
    for (uint16_t i = 0; i < 60; ++i) timeout_table[i] = uint16_t(i * 18u);
}

namespace {
struct DefaultTimeouts {
    DefaultTimeouts() { fill_default_timeouts(); }
} default_timeouts;
}  // namespace

void select_port(int16_t number) {
    int16_t index = (number >= 1 && number <= 4) ? int16_t(number - 1) : int16_t(0);
    uart_ports.data = port_table.data[index];
    uart_ports.ier = port_table.ier[index];
    uart_ports.lcr = port_table.lcr[index];
    uart_ports.mcr = port_table.mcr[index];
    uart_ports.lsr = port_table.lsr[index];
    uart_ports.msr = port_table.msr[index];
    settings.port_index = index;
    irq_vector = (index == 0 || index == 2) ? 12 : 11;
}

void map_speed_code() {
    switch (settings.speed_code) {
    case 300:
        settings.speed_code = 0x40;
        baud = 300;
        break;
    case 1200:
        settings.speed_code = 0x80;
        baud = 1200;
        break;
    case 2400:
        settings.speed_code = 0xA0;
        baud = 2400;
        break;
    case 4800:
        settings.speed_code = 0xC0;
        baud = 4800;
        break;
    case 9600:
        settings.speed_code = 0xE0;
        baud = 9600;
        break;
    case 0:
    case -1: break;
    // Anything else, an already mapped code included, falls back to
    // reading the speed the UART has.
    default: settings.speed_code = 0; break;
    }
}

void fill_timeout_table() {
    for (int16_t i = 0; i < 60; ++i) {
        int16_t seconds = int16_t(uint16_t(i) + uint16_t(settings.extra_delay));
        // A negative extra delay shortens the waits, but never to nothing: a
        // wait of 0 ticks would mean "continue the last deadline" to
        // serial_get, and a negative count would turn into an hour-long wait.
        if (seconds < 1) seconds = (i == 0) ? 0 : 1;
        timeout_table[i] = uint16_t(uint16_t(seconds) * 18u);
    }
}

void detect_speed() {
    uint8_t lcr = pc::in8(uart_ports.lcr);
    pc::out8(uart_ports.lcr, uint8_t(lcr | kLcrDlab));
    uint8_t high = pc::in8(uart_ports.ier);
    uint8_t low = pc::in8(uart_ports.data);
    pc::out8(uart_ports.lcr, lcr);
    uint16_t divisor = uint16_t(high * 256u + low);
    switch (divisor) {
    case 12:
    case 20: baud = 9600; break;
    case 24:
    case 40: baud = 4800; break;
    case 48:
    case 80: baud = 2400; break;
    case 96:
    case 160: baud = 1200; break;
    case 384:
    case 640: baud = 300; break;
    default: break;  // unknown divisor: the speed stays as it was
    }
}

void apply_port_override() {
    uint16_t base = settings.cfg_port_base;
    uart_ports.data = base;
    uart_ports.ier = uint16_t(base + 1);
    uart_ports.lcr = uint16_t(base + 3);
    uart_ports.mcr = uint16_t(base + 4);
    uart_ports.lsr = uint16_t(base + 5);
    uart_ports.msr = uint16_t(base + 6);
    irq_vector = settings.cfg_irq_vector;
}
