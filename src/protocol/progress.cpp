// The transfer figures of the status screen: the bar with the percentage, the
// bytes and time left, the throughput and the error count.
#include "protocol/progress.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "protocol/packets.h"
#include "protocol/progress_lines.h"
#include "protocol/transfer_state.h"
#include "screen/status_screen.h"
#include "screen/video.h"
#include "serial/serial.h"
#include "settings/settings.h"

// Turns a position in the file into the figures on the full screen. A position goes to the
// progress lines first, so these get it even in console mode or with a file size of zero, where
// the screen part stops. The percentage then sets the bar, and the bytes left and the rate follow
// from the totals in transfer.
int16_t progress_percent = 0;

void reset_progress_state() { progress_percent = 0; }

namespace {

constexpr char kBarText[] = "0%                                     %                                100%";
constexpr int kBarCells = sizeof kBarText - 1;
static_assert(kBarCells == 76);
constexpr int16_t kBarRow = 9, kBarColumn = 2;
constexpr uint16_t kAttrErrors = 60;

uint32_t now_seconds() { return uint32_t(std::time(nullptr)); }

// Splits one text at cells_done, which must lie in 0..kBarCells, and writes the halves in
// different colours, so the labels stay readable as the bar passes them.
void draw_bar(int cells_done) {
    char done[kBarCells + 1];
    std::memcpy(done, kBarText, size_t(cells_done));
    done[cells_done] = '\0';
    set_colors(1, 7, status_target);
    set_position(kBarRow, kBarColumn, status_target);
    put_string(done, status_target);
    set_colors(0, 3, status_target);
    put_string(kBarText + cells_done, status_target);
    set_colors(15, 3, status_target);
}

// Measures up to the position in the b_crc template, not the one given to show_progress. Within
// the first second the field keeps its old text, as there is nothing to divide by.
void show_rate() {
    if (transfer.start_time == 0) return;
    const uint32_t elapsed = now_seconds() - transfer.start_time;
    if (elapsed == 0) return;
    const uint32_t crc_position = get_le32(packets.b_crc + kPositionField);
    // A b_crc left from an earlier file may lie before this transfer's start.
    const uint64_t bytes = crc_position > transfer.start_offset ? crc_position - transfer.start_offset : 0;
    char text[32];
    std::snprintf(text, sizeof text, "%lu bps", (unsigned long)(bytes * 10 / elapsed));
    show_field(field_rate, text);
}

}  // namespace

void show_progress(uint32_t position) {
    progress_line_position(position);
    if (console_mode || transfer.file_size == 0) return;
    // 64 bits: position * 100 leaves 32 bits from about 43 MB on.
    const uint64_t percent = uint64_t(position) * 100 / transfer.file_size;
    if (percent > 100) return;
    progress_percent = int16_t(percent);

    // Rounds down: 50% fills 38 cells, 99% fills 75, and only 100% fills all 76.
    draw_bar(int(percent) * kBarCells / 100);

    char text[16];
    std::snprintf(text, sizeof text, "%d", int(progress_percent));
    show_field(field_percent, text);
    // A position a little past the size still shows 100%; nothing is left then.
    show_remaining(position < transfer.file_size ? transfer.file_size - position : 0);
    show_rate();
}

void show_remaining(uint32_t bytes_left) {
    if (console_mode) return;
    // Ten line bits per byte and 60 seconds make baud * 6 bytes a minute: 57600 at 9600 baud.
    const uint32_t per_minute = uint32_t(uint16_t(baud)) * 6;
    char text[24];
    std::snprintf(text, sizeof text, "%lu", (unsigned long)bytes_left);
    show_field(field_left, text);
    if (per_minute == 0) return;
    const uint32_t minutes = bytes_left / per_minute;
    // Hundredths of a minute, not seconds: 86400 bytes at 9600 baud show as 01.50, which is 90
    // seconds.
    const uint32_t hundredths = (bytes_left - minutes * per_minute) * 100 / per_minute;
    std::snprintf(text, sizeof text, "%02lu.%02lu", (unsigned long)minutes, (unsigned long)hundredths);
    show_field(field_time, text);
}

void show_error_count(int16_t count) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", int(count));
    show_field_attr(field_errors, text, kAttrErrors);
}

// Writes the bar text unsplit in the colours now set; progress_percent keeps its value.
void reset_progress_bar() {
    if (console_mode) return;
    set_position(kBarRow, kBarColumn, status_target);
    put_string(kBarText, status_target);
}
