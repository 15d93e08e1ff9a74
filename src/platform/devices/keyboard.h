// The keyboard and its controller (port 0x60, IRQ 1, acknowledge through port
// 0x61 bit 7). The BIOS keyboard services over it are in bios/bios.h.
//
// Keys come in as scan codes. A key press is its make code, then a little
// later its break code, with the modifier keys' codes around them, as a
// finger on a real keyboard produces them. The controller delivers one code
// at a time: the next waits until the current one has been acknowledged.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/devices/key_words.h"
#include "platform/pc.h"

namespace pc {

// Timing of a key press, in machine time.
constexpr uint64_t kScanGapNs = 2'000'000;   // between two codes of one press
constexpr uint64_t kKeyHoldNs = 20'000'000;  // from a key's make code to its break code
// Keys that arrive faster than a finger types them (a paste, typed-ahead
// keys) follow each other at this pace, every code of a press included, so
// a long paste is not slowed to typing speed.
constexpr uint64_t kBurstGapNs = 50'000;

// Queues one raw scan code, sent `gap_ns` after the one queued before it (or
// after now, when none waits); a code that waited for its acknowledge follows
// the one before it after about a millisecond.
void keyboard_scan_code(uint8_t code, uint64_t gap_ns = kScanGapNs);
// The timing keyboard_press uses (kScanGapNs and kKeyHoldNs after init). A
// terminal's keys handed on as typed need no finger's pace: a paste of a page
// of text would take seconds at it.
void keyboard_set_typing(uint64_t gap_ns, uint64_t hold_ns);
// Presses a key with modifiers held around it (a KeyStroke with scan 0 is
// typed as Alt + keypad digits of its code). `burst`: more keys wait behind
// this one, and its codes come at kBurstGapNs.
void keyboard_press(const KeyStroke& k, bool burst = false);
inline void keyboard_press(uint8_t scan, uint8_t mods = 0) { keyboard_press(KeyStroke{scan, mods, 0}); }
// Presses whichever key gives this int 16h key word (0x8400: Ctrl-PgUp);
// false when no key of the keyboard gives it.
bool keyboard_press_word(uint16_t key_word);
// Types each character of a string (CP437 bytes).
void keyboard_type(const char* text);

// Scan codes queued and not yet delivered to port 0x60.
size_t keyboard_codes_pending();
// The last code the controller delivered (what port 0x60 reads).
uint8_t keyboard_data();
// The terminal's bytes that came with that code (see KeyStroke::source); 0
// for a code that carries none.
size_t keyboard_data_source(const uint8_t*& bytes);
// Host input has ended (stdin at end of file): once every queued code is
// delivered and the BIOS buffer is empty, input is reported closed.
void keyboard_set_host_eof(bool eof);

// Port 0x61 (system control port B) is shared: bit 7 acknowledges the
// keyboard, bits 0 and 1 gate timer 2 and the speaker. Reads give back what
// was last written.
uint8_t port61_value();

}  // namespace pc
