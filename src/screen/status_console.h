// DOS console services used by the status screen's console mode.
#pragma once

#include <cstdint>

// DOS buffered keyboard input (int 21h, 0Ah) with room for max bytes including
// the carriage return: the typed text goes to text (max bytes), its length to count.
void dos_line_input(uint8_t max, char* text, uint8_t& count);
