// Screen and keyboard probe: draws attributes and box characters on the
// machine's full screen and shows the int 16h key word of every key typed,
// until 'q'. Used by the terminal tests; handy to try a terminal by hand.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/boot.h"
#include "platform/devices/video_adapter.h"
#include "platform/pc.h"

namespace {

// A cell is a 16-bit word with the character in the low byte and the attribute in the high byte,
// so row 1, column 2 lands at offset (80 + 2) * 2 = 164. The cast through uint8_t stops codes such
// as 0xC9 from sign-extending over the attribute. Row and column are not checked here; put() clips
// at column 80.
void put_cell(int row, int column, char c, uint8_t attr) {
    pc::poke16(0xB800, uint16_t((row * 80 + column) * 2), uint16_t(uint8_t(c) | (attr << 8)));
}

void put(int row, int column, const char* text, uint8_t attr) {
    for (int i = 0; text[i] && column + i < 80; ++i) put_cell(row, column + i, text[i], attr);
}

void frame(int left, int right, int top, int bottom, const char* pieces, uint8_t attr) {
    // pieces: top-left, horizontal, top-right, vertical, bottom-left, bottom-right
    for (int c = left; c <= right; ++c) {
        char h = c == left ? pieces[0] : c == right ? pieces[2] : pieces[1];
        char b = c == left ? pieces[4] : c == right ? pieces[5] : pieces[1];
        put_cell(top, c, h, attr);
        put_cell(bottom, c, b, attr);
    }
    // Starts below the top row and stops before the bottom one, so the corners already drawn
    // survive.
    for (int r = top + 1; r < bottom; ++r) {
        put_cell(r, left, pieces[3], attr);
        put_cell(r, right, pieces[3], attr);
    }
}

void console(const char* text) { pc::console_out(reinterpret_cast<const uint8_t*>(text), std::strlen(text)); }

}  // namespace

int main() {
    pc::MachineConfig cfg;
    cfg.render = true;
    cfg.keyboard_stdin = true;
    pc::boot(cfg);
    console("probe: console line before\r\n");

    pc::Regs hide;
    // Function 01h sets the cursor shape; bit 5 of CH (0x20) hides the cursor.
    hide.ax = 0x0100;
    hide.cx = 0x2000;
    pc::int86(0x10, hide);

    frame(0, 79, 0, 4, "\xC9\xCD\xBB\xBA\xC8\xBC", 0x1E);
    put(2, 30, "MOLVANE screen probe", 0x1F);
    frame(0, 20, 6, 8, "\xDA\xC4\xBF\xB3\xC0\xD9", 0x07);
    put(7, 2, "\xB0\xB1\xB2\xDB \x01\x02\x03 \x82\xE1\xFB", 0x07);
    const uint8_t swatches[] = {0x07, 0x0F, 0x1E, 0x30, 0x3C, 0x4F, 0x71};
    for (size_t i = 0; i < sizeof swatches; ++i) {
        char label[8];
        std::snprintf(label, sizeof label, "A%02X", swatches[i]);
        put(10, 2 + 6 * int(i), label, swatches[i]);
    }
    char pid[24];
    std::snprintf(pid, sizeof pid, "PID=%d", int(getpid()));
    put(12, 2, pid, 0x07);
    put(14, 2, "READY", 0x0A);
    pc::video_set_fullscreen(true);

    for (;;) {
        pc::Regs r;
        // Function 00h waits for a key and returns the scan code in AH and the character in AL.
        r.ax = 0x0000;
        pc::int86(0x16, r);
        char text[16];
        // Four fixed digits let each key fully overwrite the last one.
        std::snprintf(text, sizeof text, "KEY=%04X", r.ax);
        put(16, 2, text, 0x0F);
        // Only the character byte is compared, so 'Q' (0x51) does not end the loop.
        if ((r.ax & 0xFF) == 'q') break;
    }
    pc::video_set_fullscreen(false);
    console("probe: done\r\n");
    return 0;
}
