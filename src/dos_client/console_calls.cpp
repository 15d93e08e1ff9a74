// Console output, line input and idle: DOS functions 06h and 0Ah, interrupt 28h.
#include "dos_client/dos_client.h"
#include "dos_client/scratch.h"

using namespace dos_client;

void dos_console_char(uint8_t c) {
    pc::Regs r;
    r.ax = 0x0600;
    r.set_dl(c);
    pc::int86(0x21, r);
}

void console_write(const char* text) {
    for (const char* p = text; *p; ++p) {
        if (uint8_t(*p) != 0xFF) dos_console_char(uint8_t(*p));
    }
}

uint8_t dos_line_input(uint8_t max, char* text) {
    if (max == 0) return 0;
    // DOS reads the first byte as the buffer's size and fills in the second with the count,
    // without the carriage return.
    const uint8_t header[2] = {max, 0};
    pc::copy_in(pc::far(scratch_seg, kLineOff), header, sizeof header);
    pc::Regs r;
    r.ax = 0x0A00;
    r.ds = scratch_seg;
    r.dx = kLineOff;
    pc::int86(0x21, r);
    uint8_t count = pc::peek8(scratch_seg, uint16_t(kLineOff + 1));
    // Leaves room for the terminating zero: with max 60, at most 59 characters are copied and
    // text[59] is the last byte written.
    if (count > max - 1) count = uint8_t(max - 1);
    pc::copy_out(text, pc::far(scratch_seg, uint16_t(kLineOff + 2)), count);
    text[count] = '\0';
    return count;
}

void dos_idle() {
    pc::Regs r;
    pc::int86(0x28, r);
}
