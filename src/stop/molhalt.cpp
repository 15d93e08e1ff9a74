/*
 * Turns a port number from the command line into an index and pushes ten CAN bytes through that
 * UART, polling its status before each one.
 */
#include "stop/molhalt.h"

#include <cstdio>

#include "platform/pc.h"

int16_t stop_port = 0;
const uint16_t stop_data_ports[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
// Line status registers, at data port + 5; bit 20h says the transmit holding register can take a
// byte.
const uint16_t stop_status_ports[4] = {0x3FD, 0x2FD, 0x3ED, 0x2ED};

int16_t stop_parse_number(const char* text) {
    while (*text == ' ' || *text == '\t') ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    // Text without digits leaves 0, which molhalt_main turns into -1 and rejects.
    uint16_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) value = uint16_t(value * 10 + (*text - '0'));
    return int16_t(negative ? uint16_t(0u - value) : value);
}

void stop_put_byte(uint8_t byte) {
    // The transmitter must be free; there is no time limit, as on the PC.
    while ((pc::in8(stop_status_ports[stop_port]) & 0x20) == 0) {}
    pc::out8(stop_data_ports[stop_port], byte);
}

int molhalt_main(int argc, const char* const* argv) {
    if (argc < 2) {
        std::puts("\nMOLHALT p , p = 1,2,3,4 the port.");
        return 0;
    }
    stop_port = int16_t(stop_parse_number(argv[1]) - 1);
    if (stop_port < 0 || stop_port > 3) {
        std::puts("Input port 1 to 4 (com1 to com4)\nExample: stop 2.\n");
        return 0;
    }
    for (int i = 0; i < 10; ++i) stop_put_byte(0x18);
    return 24;
}
