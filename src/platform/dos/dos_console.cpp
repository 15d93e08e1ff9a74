// Console services: character and string output, direct console I/O and
// buffered line input, over the BIOS keyboard (int 16h) and pc::console_out.
#include <cstring>

#include "platform/dos/dos_internal.h"

namespace pc::dos {

namespace {

constexpr uint8_t kBackspace = 0x08;
constexpr uint8_t kCtrlC = 0x03;
constexpr uint8_t kEnter = 0x0D;
constexpr uint8_t kEscape = 0x1B;
constexpr uint8_t kDelete = 0x7F;  // what many terminals send for Backspace

// The second half of an extended key read through 06h (its scan code).
int pending_scan = -1;

void out(const char* s) { pc::console_out(reinterpret_cast<const uint8_t*>(s), std::strlen(s)); }
void out_byte(uint8_t c) { pc::console_out(&c, 1); }

bool key_ready(uint16_t& key) {
    pc::Regs k;
    k.ax = 0x0100;
    k.set_zero(true);  // a keyboard routine that says nothing has no key
    pc::int86(0x16, k);
    if (k.zero()) return false;
    pc::Regs g;
    g.ax = 0x0000;
    pc::int86(0x16, g);
    key = g.ax;
    return true;
}

bool key_waiting() {
    pc::Regs k;
    k.ax = 0x0100;
    k.set_zero(true);
    pc::int86(0x16, k);
    return !k.zero();
}

bool is_line_char(uint8_t c) { return c >= 0x20 && c != kDelete; }

}  // namespace

void reset_console() { pending_scan = -1; }

void fn_display_char(pc::Regs& r) {
    out_byte(r.dl());
    r.set_al(r.dl());
}

void fn_direct_console(pc::Regs& r) {
    if (r.dl() != 0xFF) {
        out_byte(r.dl());
        r.set_al(r.dl());
        return;
    }
    if (pending_scan >= 0) {
        r.set_al(uint8_t(pending_scan));
        pending_scan = -1;
        r.set_zero(false);
        return;
    }
    uint16_t key = 0;
    if (!key_ready(key)) {
        r.set_al(0);
        r.set_zero(true);
        return;
    }
    uint8_t c = uint8_t(key);
    if (c == 0 || (c == 0xE0 && (key >> 8) != 0)) {  // extended key: 0 now, the scan code next time
        c = 0;
        pending_scan = key >> 8;
    }
    r.set_al(c);
    r.set_zero(false);
}

// While no key waits, DOS gives resident programs their idle call here as
// in its other console waits: a program that polls the keyboard this way
// lets them pop up while it waits.
void fn_input_status(pc::Regs& r) {
    bool waiting = pending_scan >= 0 || key_waiting();
    if (!waiting) {
        pc::sti();  // DOS looks with interrupts enabled, so the keyboard can deliver
        pc::Regs idle;
        pc::int86(0x28, idle);
        waiting = key_waiting();
    }
    r.set_al(waiting ? 0xFF : 0x00);
}

void fn_display_string(pc::Regs& r) {
    uint8_t chunk[256];
    size_t n = 0;
    for (uint32_t i = 0; i < 0x10000; ++i) {
        uint8_t c = get8(r.ds, uint16_t(r.dx + i));
        if (c == '$') break;
        chunk[n++] = c;
        if (n == sizeof chunk) {
            pc::console_out(chunk, n);
            n = 0;
        }
    }
    if (n) pc::console_out(chunk, n);
    r.set_al('$');
}

// The buffer: byte 0 the room including the CR, byte 1 the count typed,
// then the characters and the CR. Backspace erases, Escape starts the line
// again, Ctrl-C calls int 23h and starts again; a full line takes only Enter.
// Keyboard input that has ended for good ends the line as if Enter came.
void fn_buffered_input(pc::Regs& r) {
    const uint16_t seg = r.ds, base = r.dx;
    const uint8_t room = get8(seg, base);
    if (room == 0) return;
    uint8_t line[256];
    uint8_t count = 0;
    pc::sti();  // DOS waits with interrupts enabled, so the keyboard can deliver
    for (;;) {
        uint16_t key = 0;
        if (!key_ready(key)) {
            if (pc::input_closed()) break;
            pc::Regs idle;
            pc::int86(0x28, idle);
            continue;
        }
        uint8_t c = uint8_t(key);
        if (c == kEnter) break;
        if (c == kBackspace || c == kDelete) {
            if (count > 0) {
                --count;
                out("\b \b");
            }
        } else if (c == kEscape) {
            count = 0;
            out("\\\r\n");
        } else if (c == kCtrlC) {
            out("^C\r\n");
            pc::Regs brk;
            pc::int86(0x23, brk);
            count = 0;
        } else if (c == 0 || (c == 0xE0 && (key >> 8) != 0)) {
            // extended keys (function keys, arrows) do not edit here
        } else if (is_line_char(c) && count + 1 < room) {
            line[count++] = c;
            out_byte(c);
        }
    }
    out("\r");
    put8(seg, uint16_t(base + 1), count);
    for (uint8_t i = 0; i < count; ++i) put8(seg, uint16_t(base + 2 + i), line[i]);
    put8(seg, uint16_t(base + 2 + count), kEnter);
}

}  // namespace pc::dos
