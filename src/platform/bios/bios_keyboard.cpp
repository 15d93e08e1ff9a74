// BIOS keyboard: interrupt 09h turns scan codes into shift flags and key
// words in the buffer at 0040:001E; interrupt 16h hands the key words out.
#include <algorithm>
#include <cstring>

#include "platform/bios/bios.h"
#include "platform/devices/keyboard.h"
#include "platform/devices/keyboard_internal.h"
#include "platform/devices/pc_speaker.h"

namespace pc {

namespace kbd {
// The BIOS buffer changed: tell the feeder, and see whether input has ended.
void buffer_changed();
}  // namespace kbd

namespace {

// Shift flags at 0040:0017 and the "held" flags at 0040:0018.
constexpr uint8_t kRightShift = 0x01, kLeftShift = 0x02, kCtrl = 0x04, kAlt = 0x08, kScrollActive = 0x10,
                  kNumActive = 0x20, kCapsActive = 0x40, kInsertActive = 0x80;
constexpr uint8_t kLeftCtrlHeld = 0x01, kLeftAltHeld = 0x02, kScrollHeld = 0x10, kNumHeld = 0x20, kCapsHeld = 0x40,
                  kInsertHeld = 0x80;
constexpr uint16_t kBdaAltKeypad = 0x19;   // Alt + keypad digits typed so far
constexpr uint16_t kBdaBreakFlag = 0x71;   // bit 7: Ctrl-Break was pressed
constexpr uint16_t kBdaKbdStatus3 = 0x96;  // bit 1: the last code was the E0 prefix

uint8_t& bda8(uint16_t off) { return *mem(uint32_t(kBiosSeg) * 16 + off); }
uint16_t bda16(uint16_t off) { return uint16_t(bda8(off) | (bda8(uint16_t(off + 1)) << 8)); }
void set_bda16(uint16_t off, uint16_t v) {
    bda8(off) = uint8_t(v);
    bda8(uint16_t(off + 1)) = uint8_t(v >> 8);
}

// The buffer's bounds come from 0040:0080/0082, as on an AT; bounds that make
// no sense fall back to the standard 16 words, and a head or tail outside them
// empties the buffer rather than reading or writing elsewhere.
struct Ring {
    uint16_t start, end;
};

Ring ring() {
    uint16_t start = bda16(kBdaKbdStart), end = bda16(kBdaKbdEnd);
    if (start >= end || end - start < 4 || ((end - start) & 1)) return Ring{kBdaKbdBuffer, kBdaKbdBuffer + 32};
    return Ring{start, end};
}

bool valid_slot(const Ring& r, uint16_t p) { return p >= r.start && p < r.end && ((p - r.start) & 1) == 0; }

Ring checked_ring() {
    Ring r = ring();
    if (!valid_slot(r, bda16(kBdaKbdHead)) || !valid_slot(r, bda16(kBdaKbdTail))) {
        set_bda16(kBdaKbdHead, r.start);
        set_bda16(kBdaKbdTail, r.start);
    }
    return r;
}

uint16_t advance(const Ring& r, uint16_t p) {
    p = uint16_t(p + 2);
    return p >= r.end ? r.start : p;
}

bool buffer_put(uint16_t word) {
    Ring r = checked_ring();
    uint16_t tail = bda16(kBdaKbdTail);
    uint16_t next = advance(r, tail);
    if (next == bda16(kBdaKbdHead)) return false;
    set_bda16(tail, word);
    set_bda16(kBdaKbdTail, next);
    return true;
}

// Whether the buffer is empty with head and tail where checked_ring() would
// leave them (so that it would change nothing): a program's poll asks this
// for every byte it waits for, so it reads the BIOS data area directly.
inline bool buffer_empty_and_sound() {
    const uint8_t* b = mem(uint32_t(kBiosSeg) * 16);
    uint32_t head_tail, bounds;  // 001A head, 001C tail; 0080 start, 0082 end
    std::memcpy(&head_tail, b + kBdaKbdHead, sizeof head_tail);
    static_assert(kBdaKbdTail == kBdaKbdHead + 2 && kBdaKbdEnd == kBdaKbdStart + 2);
    uint16_t head = uint16_t(head_tail);
    if (head != uint16_t(head_tail >> 16)) return false;
    std::memcpy(&bounds, b + kBdaKbdStart, sizeof bounds);
    constexpr uint32_t kStandard = kBdaKbdBuffer | uint32_t(kBdaKbdBuffer + 32) << 16;
    if (bounds == kStandard) return uint16_t(head - kBdaKbdBuffer) < 32 && !(head & 1);
    uint16_t start = uint16_t(bounds), end = uint16_t(bounds >> 16);
    if (start >= end || end - start < 4 || ((end - start) & 1)) start = kBdaKbdBuffer, end = kBdaKbdBuffer + 32;
    return valid_slot(Ring{start, end}, head);
}

bool buffer_peek(uint16_t& word) {
    checked_ring();
    uint16_t head = bda16(kBdaKbdHead);
    if (head == bda16(kBdaKbdTail)) return false;
    word = bda16(head);
    return true;
}

bool buffer_take(uint16_t& word) {
    if (!buffer_peek(word)) return false;
    set_bda16(kBdaKbdHead, advance(ring(), bda16(kBdaKbdHead)));
    return true;
}

// Set while the code in hand went to the key source sink instead: the
// shift state still follows it, but it stores no key word.
bool handed_over = false;

void store(uint16_t word) {
    if (handed_over) return;
    if (!buffer_put(word)) {
        speaker_beep();  // full: the key is lost, as on a PC
        return;
    }
    note_activity();
    kbd::buffer_changed();
}

void set_bit(uint8_t& b, uint8_t bit, bool on) { b = uint8_t(on ? b | bit : b & ~bit); }

// Caps, Num and Scroll Lock and Insert flip on the first make code only; the
// keyboard's repeats while the key is held do not flip them back.
void toggle_key(bool is_break, uint8_t active, uint8_t held) {
    uint8_t& f1 = bda8(kBdaShift1);
    uint8_t& f2 = bda8(kBdaShift2);
    if (is_break) {
        f2 = uint8_t(f2 & ~held);
    } else if (!(f2 & held)) {
        f1 = uint8_t(f1 ^ active);
        f2 = uint8_t(f2 | held);
    }
}

void ctrl_break() {
    Ring r = ring();
    set_bda16(kBdaKbdHead, r.start);
    set_bda16(kBdaKbdTail, r.start);
    bda8(kBdaBreakFlag) = uint8_t(bda8(kBdaBreakFlag) | 0x80);
    Regs regs;
    int86(0x1B, regs);
    store(0x0000);
}

bool is_cursor_pad(uint8_t make) { return make >= scan::home && make <= scan::del && make != 0x4A && make != 0x4E; }

int e1_codes_to_skip = 0;

void translate(uint8_t code) {
    uint8_t& f1 = bda8(kBdaShift1);
    uint8_t& f2 = bda8(kBdaShift2);
    uint8_t& status3 = bda8(kBdaKbdStatus3);
    if (e1_codes_to_skip > 0) {  // the rest of the Pause key's sequence
        --e1_codes_to_skip;
        return;
    }
    if (code == scan::prefix_e0) {
        status3 = uint8_t(status3 | 0x02);
        return;
    }
    if (code == scan::prefix_e1) {
        e1_codes_to_skip = 2;
        return;
    }
    const bool extended = status3 & 0x02;
    status3 = uint8_t(status3 & ~0x02);
    const bool is_break = code & scan::break_bit;
    const uint8_t make = uint8_t(code & 0x7F);
    // The 101-key keyboard wraps its grey keys in shift codes of its own.
    if (extended && (make == scan::left_shift || make == scan::right_shift)) return;

    switch (make) {
    case scan::left_shift: set_bit(f1, kLeftShift, !is_break); return;
    case scan::right_shift: set_bit(f1, kRightShift, !is_break); return;
    case scan::ctrl:
        set_bit(f1, kCtrl, !is_break);
        if (!extended) set_bit(f2, kLeftCtrlHeld, !is_break);
        return;
    case scan::alt:
        set_bit(f1, kAlt, !is_break);
        if (!extended) set_bit(f2, kLeftAltHeld, !is_break);
        if (is_break && bda8(kBdaAltKeypad) != 0) {
            uint8_t c = bda8(kBdaAltKeypad);
            bda8(kBdaAltKeypad) = 0;
            store(c);
        }
        return;
    case scan::caps_lock: toggle_key(is_break, kCapsActive, kCapsHeld); return;
    case scan::num_lock:
        if (f1 & kCtrl) return;  // Ctrl-NumLock is Pause: not modelled, the key is ignored
        toggle_key(is_break, kNumActive, kNumHeld);
        return;
    case scan::scroll_lock:
        if ((f1 & kCtrl) && !is_break) {
            ctrl_break();
            return;
        }
        toggle_key(is_break, kScrollActive, kScrollHeld);
        return;
    default: break;
    }
    if (is_break) {
        if (make == scan::insert) f2 = uint8_t(f2 & ~kInsertHeld);
        return;
    }

    const bool alt = f1 & kAlt, ctrl = f1 & kCtrl, shift = f1 & (kLeftShift | kRightShift);
    if (alt && ctrl && make == scan::del) return;  // Ctrl-Alt-Del: this machine does not restart
    if (alt && !ctrl && !extended && keypad_digit(make) >= 0) {
        bda8(kBdaAltKeypad) = uint8_t(bda8(kBdaAltKeypad) * 10 + keypad_digit(make));
        return;
    }
    KeyState state = alt ? KeyState::alt : ctrl ? KeyState::ctrl : shift ? KeyState::shift : KeyState::normal;
    bool num_lock = f1 & kNumActive;
    if (extended && is_cursor_pad(make)) {  // grey cursor keys: never digits
        num_lock = false;
        if (state == KeyState::shift) state = KeyState::normal;
    }
    uint16_t word = key_word_for(make, state, num_lock, f1 & kCapsActive);
    if (extended && make == 0x35 && state != KeyState::alt) word = 0x352F;  // grey '/' is '/' with any shift
    if (word == 0x5200) {
        if (f2 & kInsertHeld) return;  // a repeat of Ins: no second toggle
        f1 = uint8_t(f1 ^ kInsertActive);
        f2 = uint8_t(f2 | kInsertHeld);
    }
    if (word != 0) store(word);
}

KeySourceSink source_sink = nullptr;

void bios_int09(Regs&) {
    uint8_t code = in8(0x60);
    const uint8_t* source = nullptr;
    const size_t source_len = keyboard_data_source(source);
    uint8_t bytes[kKeySourceMax];
    std::copy_n(source, source_len, bytes);  // the next code may come once this one is acknowledged
    // Acknowledge: pulse bit 7 of port 0x61, so the keyboard may send on.
    uint8_t b = in8(0x61);
    out8(0x61, uint8_t(b | 0x80));
    out8(0x61, b);
    handed_over = source_len > 0 && source_sink && source_sink(bytes, source_len);
    translate(code);
    if (handed_over) bda8(kBdaAltKeypad) = 0;  // a keypad entry handed over as it was typed
    handed_over = false;
    out8(0x20, 0x20);
}

[[gnu::noinline]] void bios_int16_functions(Regs& r);

// The common answer of a program's poll first, in a frame of its own size.
void bios_int16(Regs& r) {
    if (r.ah() == 0x01 && buffer_empty_and_sound()) {
        r.set_zero(true);
        return;
    }
    bios_int16_functions(r);
}

void bios_int16_functions(Regs& r) {
    uint16_t word = 0;
    switch (r.ah()) {
    case 0x00:
        // Wait with interrupts enabled, as the BIOS does: the idle sleep
        // takes over while nothing arrives.
        while (!buffer_take(word)) {
            sti();
            interrupt_point();
        }
        r.ax = word;
        kbd::buffer_changed();
        break;
    case 0x01:
        if (buffer_peek(word)) {
            r.ax = word;
            r.set_zero(false);
        } else {
            r.set_zero(true);
        }
        break;
    case 0x02: r.set_al(bda8(kBdaShift1)); break;
    default: break;  // unknown function: registers as they were
    }
}

KeyboardListener listener = nullptr;

}  // namespace

namespace kbd {

static void bios_init() {
    e1_codes_to_skip = 0;
    set_vector(0x09, register_handler(bios_int09, 0xF000));
    set_vector(0x16, register_handler(bios_int16, 0xF000));
}

void buffer_changed() {
    if (host_eof() && keyboard_codes_pending() == 0 && keyboard_buffered() == 0) set_input_closed(true);
    if (listener) listener();
}

}  // namespace kbd

size_t keyboard_buffered() {
    Ring r = checked_ring();
    uint16_t head = bda16(kBdaKbdHead), tail = bda16(kBdaKbdTail);
    return size_t(tail >= head ? tail - head : (r.end - r.start) - (head - tail)) / 2;
}

size_t keyboard_buffer_free() {
    Ring r = ring();
    return size_t(r.end - r.start) / 2 - 1 - keyboard_buffered();
}

void keyboard_set_listener(KeyboardListener l) { listener = l; }

void keyboard_set_source_sink(KeySourceSink sink) { source_sink = sink; }

void keyboard_init(const MachineConfig&) {
    listener = nullptr;
    source_sink = nullptr;
    kbd::system_port_init();
    kbd::controller_init(kbd::buffer_changed);
    kbd::bios_init();
}

}  // namespace pc
