// The status screen over rows 0 to 21: drawn at the start of a run, given back at its end.
#include "screen/status_screen.h"

#include "control/settings.h"
#include "platform/devices/video_adapter.h"
#include "screen/bios_services.h"

uint8_t screen_save[kScreenSaveSize];

namespace {

uint8_t saved_cursor_row = 0, saved_cursor_column = 0;
// screen_save holds the covered cells only between drawing and restoring.
bool screen_saved = false;

const char* noise_text(int8_t level) {
    if (level < 0) return "auto";
    if (level <= 3) return "low";
    if (level <= 6) return "medium";
    return "high";
}

}  // namespace

void draw_status_screen() {
    init_video(status_target);
    // The screen itself is written with plain stores; only the box animation
    // waits for retraces.
    set_snow_check(0, status_target);
    if (console_mode) return;

    get_cursor(saved_cursor_row, saved_cursor_column);
    // From here the user's terminal shows video memory instead of console lines.
    pc::video_set_fullscreen(true);
    set_colors(0, 3, status_target);
    explode_box(0, 79, 0, 21, screen_save, 2, status_target);
    screen_saved = true;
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
    if (console_mode || !screen_saved) return;
    restore_region(0, 79, 0, 21, screen_save, status_target);
    screen_saved = false;
    show_cursor(1);
    set_cursor(saved_cursor_row, saved_cursor_column);
    pc::video_set_fullscreen(false);
}
