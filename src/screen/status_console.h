// DOS console services used by the status screen's console mode.
#pragma once

#include <cstdint>

// DOS buffered keyboard input (int 21h, 0Ah) given max, the room for the line
// with its carriage return (1..255): at most max - 1 characters are copied
// into text (room for max bytes), their number into count.
void console_read_line(uint8_t max, char* text, uint8_t& count);
