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
