// One line typed by the user: on the status screen, or as a DOS console line.
#include <cstring>

#include "dos_client/dos_client.h"
#include "platform/pc.h"
#include "screen/bios_services.h"
#include "screen/status_screen.h"
#include "settings/settings.h"

namespace {

constexpr uint8_t kEnter = 13, kBackspace = 8;

void redraw(int16_t row, int16_t column, const char* text) {
    set_position(row, column, status_target);
    put_string(text, status_target);
}

// With the keyboard gone for good and nothing buffered, the line ends as if
// Enter had been pressed instead of waiting for ever.
uint8_t next_key() {
    if (pc::input_closed() && !key_waiting()) return kEnter;
    return read_key();
}

// The buffer holds length + 2 bytes: DOS's maximum and count bytes, then the text.
char* console_line(char* buffer, int16_t length) {
    std::memset(buffer, 0, size_t(length));
    const uint8_t max = uint8_t(length > 255 ? 255 : length);
    const uint8_t count = dos_line_input(max, buffer + 2);
    buffer[0] = char(max);
    buffer[1] = char(count);
    return buffer + 2;
}

// The buffer holds length + 1 bytes.
char* screen_line(int16_t row, int16_t column, char* buffer, int16_t length) {
    // One byte past length too: the text is redrawn from the buffer, so it
    // must stay terminated when all length characters have been typed.
    std::memset(buffer, 0, size_t(length) + 1);
    show_cursor(1);
    set_cursor(uint8_t(row), uint8_t(column));
    set_position(row, column, status_target);
    int16_t count = 0;
    for (;;) {
        const uint8_t key = next_key();
        if (key == kEnter) break;
        if (key == kBackspace) {
            if (count == 0) continue;
            --count;
            buffer[count] = ' ';  // blanks the erased character on the screen
            redraw(row, column, buffer);
            buffer[count] = 0;
            redraw(row, column, buffer);
        } else {
            if (count >= length) continue;
            buffer[count++] = char(key);
            redraw(row, column, buffer);
        }
        set_cursor(uint8_t(row), uint8_t(column + count));
    }
    buffer[count] = 0;
    show_cursor(0);
    return buffer;
}

}  // namespace

char* screen_input(int16_t row, int16_t column, char* buffer, int16_t length) {
    if (length < 0) length = 0;
    if (console_mode) {
        // DOS needs room for at least the carriage return.
        if (length < 1) {
            static char empty[1] = {0};
            return empty;
        }
        return console_line(buffer, length);
    }
    return screen_line(row, column, buffer, length);
}
