// Console output and the start-up prompts' line input.
#include <cstring>

#include "control/dos_calls.h"
#include "control/entry.h"
#include "screen/bios_services.h"

void console_print(const char* text) {
    for (const char* p = text; *p; ++p) {
        // 0xFF would ask the service for a key instead of showing a character.
        if (uint8_t(*p) != 0xFF) dos_console_char(uint8_t(*p));
    }
}

int16_t prompt_input(const char* prompt, void* destination, char kind, int16_t length) {
    if (length < 0) length = 0;
    if (length > 254) length = 254;
    console_print(prompt);
    uint8_t row = 0, column = 0;
    get_cursor(row, column);
    for (int16_t i = 0; i < length; ++i) dos_console_char('_');
    set_cursor(row, column);
    char line[256];
    uint16_t typed = dos_line_input(line, uint8_t(length));
    if (typed == 0) return 0;
    if (kind == 'i') {
        int16_t value = parse_number(line);
        std::memcpy(destination, &value, sizeof value);
    } else if (kind == 's') {
        std::memcpy(destination, line, typed + 1u);
    }
    return int16_t(typed);
}
