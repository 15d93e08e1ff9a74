// Writing the status fields; messages fall back to console lines in console mode.
#include <cstdio>

#include "dos_client/dos_client.h"
#include "screen/status_screen.h"
#include "settings/settings.h"

VideoTarget status_target = kStatusTargetStart;

void show_field(const ScreenField& f, const char* text) {
    if (console_mode) return;
    if (!text) text = "";
    // The text is left-justified and padded to the field's width, so a shorter
    // value wipes the one before; a longer one runs on to the right.
    char format[16];
    std::snprintf(format, sizeof format, "%%-%ds", int(f.width));
    char work[80];
    std::snprintf(work, sizeof work, format, text);
    set_position(f.row, f.column, status_target);
    put_string(work, status_target);
}

void show_field_attr(const ScreenField& f, const char* text, uint16_t attribute) {
    if (console_mode) return;
    const uint16_t saved = status_target.attribute;
    status_target.attribute = attribute;
    show_field(f, text);
    status_target.attribute = saved;
}

namespace {
char last_message[80];
}  // namespace

const char* last_message_text() { return last_message; }

void show_message(const ScreenField& f, const char* text, uint16_t attribute) {
    if (&f == &field_message) std::snprintf(last_message, sizeof last_message, "%s", text ? text : "");
    if (console_mode) {
        console_write(text);
        console_write("\r\n");
        return;
    }
    if (attribute == 0)
        show_field(f, text);
    else
        show_field_attr(f, text, attribute);
}
