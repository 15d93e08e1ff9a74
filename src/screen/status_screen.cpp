// The status screen over rows 0 to 21: drawn at the start of a run, given back at its end.
#include "screen/status_screen.h"

#include "platform/devices/video_adapter.h"
#include "screen/bios_services.h"
#include "settings/settings.h"

uint8_t screen_save[kScreenSaveSize];

namespace {

// What draw_status_screen covered, kept until restore_status_screen.
struct SavedScreen {
    uint8_t cursor_row = 0, cursor_column = 0;
    bool saved = false;  // screen_save holds the covered cells
};
SavedScreen covered;

const char* noise_text(int8_t level) {
    if (level < 0) return "auto";
    if (level <= 3) return "low";
    if (level <= 6) return "medium";
    return "high";
}

}  // namespace

void reset_status_screen_state() {
    status_target = kStatusTargetStart;
    covered = SavedScreen{};
}

void draw_status_screen() {
    init_video(status_target);
    // The screen itself is written with plain stores; only the box animation
    // waits for retraces.
    set_snow_check(0, status_target);
    if (console_mode) return;

    get_cursor(covered.cursor_row, covered.cursor_column);
    // From here the user's terminal shows video memory instead of console lines.
    pc::video_set_fullscreen(true);
    set_colors(0, 3, status_target);
    explode_box(0, 79, 0, 21, screen_save, 2, status_target);
    covered.saved = true;
    for (int16_t row = 1; row <= 20; ++row) {
        set_position(row, 1, status_target);
        put_string(screen_rows[row], status_target);
    }
    show_cursor(0);

    show_field_attr(field_size, settings.block_mode == 'q' ? "quick" : "calculated", kAttrSettings);
    show_field_attr(field_recovery, settings.recovery ? "on" : "off", kAttrSettings);
    show_field_attr(field_noise, noise_text(settings.noise_level), kAttrSettings);
}

void restore_status_screen() {
    if (console_mode || !covered.saved) return;
    restore_region(0, 79, 0, 21, screen_save, status_target);
    covered.saved = false;
    show_cursor(1);
    set_cursor(covered.cursor_row, covered.cursor_column);
    pc::video_set_fullscreen(false);
}
