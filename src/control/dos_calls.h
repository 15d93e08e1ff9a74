// The DOS calls of program control, made through int 21h as a DOS program
// makes them, with their buffers in the machine's conventional memory.
#pragma once

#include <cstdint>

// Find first / find next (4Eh / 4Fh) with this module's own DTA. On a match
// the 8.3 name that DOS found is copied into `name`, zero-terminated.
bool dos_find_first(const char* pattern, uint16_t attribute, char name[13]);
bool dos_find_next(char name[13]);

// Direct console output (06h) of one character.
void dos_console_char(uint8_t c);

// Buffered keyboard input (0Ah) of at most `max_chars` characters (1..254).
// The line is copied into `out` (room for max_chars + 1), zero-terminated;
// returns the number of characters typed.
uint16_t dos_line_input(char* out, uint8_t max_chars);
