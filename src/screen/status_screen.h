// The full-screen status display: template, fields, messages, line input.
#pragma once

#include <cstdint>

#include "screen/video.h"

struct ScreenField {
    int16_t row;
    int16_t column;
    int16_t width;
};

extern const ScreenField field_file, field_total, field_left, field_head, field_percent, field_packet, field_block,
    field_errors, field_message, field_time, field_rate, field_size, field_recovery, field_noise;

constexpr uint16_t kScreenSaveSize = 3520;
extern uint8_t screen_save[kScreenSaveSize];
extern const char* const screen_rows[21];

constexpr uint8_t kAttrTemplate = 0x30, kAttrSettings = 0x39, kAttrAlert = 0x3C, kAttrWait = 0x3E, kAttrTransfer = 0x3F,
                  kAttrPrompt = 0x17, kAttrBarDone = 0x71;
// For show_message: the field keeps the screen's own attribute.
constexpr uint8_t kAttrField = 0;

// init_video fills in the adapter at the start of every run.
constexpr VideoTarget kStatusTargetStart = {0, 0xB800, 0x3DA, kAttrTemplate, 0};
extern VideoTarget status_target;

void show_field(const ScreenField& f, const char* text);
void show_field_attr(const ScreenField& f, const char* text, uint16_t attribute);
void show_message(const ScreenField& f, const char* text, uint16_t attribute);
// The text most recently shown in field_message ("" before any).
const char* last_message_text();
char* screen_input(int16_t row, int16_t column, char* buffer, int16_t length);

// Start of a run: cursor remembered, box grown over rows 0..21, template, settings fields.
void draw_status_screen();
// The status target and the saved-screen flags back to their program-start values.
void reset_status_screen_state();
// End of a run (after the alarm and stop_scroll): rows 0..21 back, cursor back.
void restore_status_screen();
// Console output of a text through DOS direct console output.
