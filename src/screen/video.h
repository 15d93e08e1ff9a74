// Direct output into text video memory, with snow avoidance on a CGA.
#pragma once

#include <cstdint>

struct VideoTarget {
    // Byte offset of the next cell within segment, hence always advanced by two.
    uint16_t offset;
    uint16_t segment;
    uint16_t status_port;
    // Only the low byte reaches the screen: foreground in the low four bits, background above.
    uint16_t attribute;
    uint16_t snow_check;
};

void init_video(VideoTarget& t);
void set_position(int16_t row, int16_t column, VideoTarget& t);
void set_colors(uint16_t foreground, uint16_t background, VideoTarget& t);
uint16_t set_attribute(uint16_t value, VideoTarget& t);
void set_snow_check(uint16_t flag, VideoTarget& t);
void put_string(const char* s, VideoTarget& t);
void put_char(uint8_t c, VideoTarget& t);
uint8_t get_cell(uint8_t& attribute, VideoTarget& t);
// Bounds are inclusive, and buffer needs two bytes per cell: columns 0..79 by rows 0..21 take 80 *
// 22 * 2 = 3520.
void save_region(int16_t left, int16_t right, int16_t top, int16_t bottom, uint8_t* buffer, VideoTarget& t);
// Pass the same bounds as for the save, since the buffer records no shape.
void restore_region(int16_t left, int16_t right, int16_t top, int16_t bottom, const uint8_t* buffer, VideoTarget& t);
void draw_box(int16_t left, int16_t right, int16_t top, int16_t bottom, int16_t style, VideoTarget& t);
void draw_double_rules(int16_t left, int16_t right, int16_t top, int16_t bottom, VideoTarget& t);
void explode_box(int16_t left, int16_t right, int16_t top, int16_t bottom, uint8_t* save, int16_t style,
                 VideoTarget& t);
