// The start-up prompts' line input.
#include <cstring>

#include "control/entry.h"
#include "dos_client/dos_client.h"
#include "screen/bios_services.h"

int16_t prompt_input(const char* prompt, void* destination, char kind, int16_t length) {
    if (length < 0) length = 0;
    if (length > 254) length = 254;
    console_write(prompt);
    uint8_t row = 0, column = 0;
    get_cursor(row, column);
    for (int16_t i = 0; i < length; ++i) dos_console_char('_');
    // Back over the field as well: a console that is a stream of lines (a
    // Linux terminal) has no cursor for set_cursor to move.
    for (int16_t i = 0; i < length; ++i) dos_console_char('\b');
    set_cursor(row, column);
    char line[256];
    // No room asks DOS for nothing: not even the Enter is waited for.
    if (length == 0) return 0;
    uint16_t typed = dos_line_input(uint8_t(length + 1), line);
    if (typed == 0) return 0;
    if (kind == 'i') {
        int16_t value = parse_number(line);
        std::memcpy(destination, &value, sizeof value);
    } else if (kind == 's') {
        std::memcpy(destination, line, typed + 1u);
    }
    return int16_t(typed);
}
