// Scan codes (set 1, the PC/XT keyboard) and the BIOS key words they become.
//
// A key word is what int 16h hands out: scan code in the high byte, character
// code in the low byte. The tables follow the IBM BIOS with the 101-key
// additions (F11, F12, Ctrl and Alt on the grey keys).
#pragma once

#include <cstddef>
#include <cstdint>

namespace pc {

namespace scan {
constexpr uint8_t esc = 0x01, backspace = 0x0E, tab = 0x0F, enter = 0x1C, ctrl = 0x1D, left_shift = 0x2A,
                  right_shift = 0x36, alt = 0x38, space = 0x39, caps_lock = 0x3A, f1 = 0x3B, f10 = 0x44,
                  num_lock = 0x45, scroll_lock = 0x46, home = 0x47, up = 0x48, page_up = 0x49, left = 0x4B,
                  centre = 0x4C, right = 0x4D, end = 0x4F, down = 0x50, page_down = 0x51, insert = 0x52, del = 0x53,
                  f11 = 0x57, f12 = 0x58;
constexpr uint8_t break_bit = 0x80;
constexpr uint8_t prefix_e0 = 0xE0, prefix_e1 = 0xE1;
constexpr uint8_t function_key(int n) { return n <= 10 ? uint8_t(f1 + n - 1) : uint8_t(f11 + n - 11); }
}  // namespace scan

// Modifier keys held around a key press.
constexpr uint8_t kModShift = 1, kModCtrl = 2, kModAlt = 4;

// Which translation applies: the BIOS picks Alt over Ctrl over Shift.
enum class KeyState : uint8_t { normal, shift, ctrl, alt };

// The key word of a make code in a shift state; 0 when that combination
// gives no key. `num_lock` and `caps_lock` swap the keypad and the letters.
uint16_t key_word_for(uint8_t make_code, KeyState state, bool num_lock = false, bool caps_lock = false);

// Keypad digit of a make code (0..9), or -1: the Alt+keypad character entry.
int keypad_digit(uint8_t make_code);
uint8_t keypad_scan_for_digit(int digit);

// A key as a finger presses it: the physical key and the modifiers held.
// A key with scan 0 is typed as Alt + the decimal digits of `code` on the keypad
// (how a PC enters a character that has no key of its own).
//
// A stroke may keep the bytes the user's terminal sent for it (`source`), so
// that a program beside the keyboard handler can be handed them unchanged; a
// stroke with `no_key` set is such bytes alone, with no PC key that gives
// them. Two strokes are equal when they are the same key, however spelt.
constexpr size_t kKeySourceMax = 64;
struct KeyStroke {
    uint8_t scan = 0;
    uint8_t mods = 0;
    uint8_t code = 0;
    bool no_key = false;
    uint8_t source_len = 0;
    uint8_t source[kKeySourceMax] = {};
    void set_source(const uint8_t* bytes, size_t n);
    friend bool operator==(const KeyStroke& a, const KeyStroke& b) {
        return a.scan == b.scan && a.mods == b.mods && a.code == b.code && a.no_key == b.no_key;
    }
};

// The stroke that makes the BIOS store `key_word`; false when no key gives it.
bool stroke_for_key_word(uint16_t key_word, KeyStroke& out);
// The stroke that types character `c` (code page 437): its own key where the
// US layout has one, otherwise Alt + keypad digits.
KeyStroke stroke_for_char(uint8_t c);

}  // namespace pc
