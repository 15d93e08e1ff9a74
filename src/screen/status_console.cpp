// Console output through DOS direct console output (int 21h, 06h).
#include "platform/pc.h"
#include "screen/status_screen.h"

void console_write(const char* text) {
    for (const char* p = text; *p; ++p) {
        const uint8_t c = uint8_t(*p);
        // DL = 0xFF asks function 06h for a key instead of showing one: a
        // 0xFF in a text (a name from the line, say) must not eat a keystroke.
        if (c == 0xFF) continue;
        pc::Regs r;
        r.set_ah(0x06);
        r.set_dl(c);
        pc::int86(0x21, r);
    }
}

namespace {
// The screen module's line-input buffer in conventional memory, where DOS
// reads and fills it: maximum byte, count byte, up to 255 bytes of line.
constexpr uint16_t kLineSeg = 0x9100;
constexpr uint16_t kLineOff = 0x0000;
}  // namespace

void console_read_line(uint8_t max, char* text, uint8_t& count) {
    count = 0;
    if (max == 0) return;
    const uint8_t header[2] = {max, 0};
    pc::copy_in(pc::far(kLineSeg, kLineOff), header, sizeof header);
    pc::Regs r;
    r.ax = 0x0A00;
    r.ds = kLineSeg;
    r.dx = kLineOff;
    pc::int86(0x21, r);
    uint8_t n = pc::peek8(kLineSeg, uint16_t(kLineOff + 1));
    if (n > max - 1) n = uint8_t(max - 1);
    pc::copy_out(text, pc::far(kLineSeg, uint16_t(kLineOff + 2)), n);
    count = n;
}
