/*
 * Writes characters and attributes straight into text video memory, at an offset carried in the
 * caller's VideoTarget. init_video fills in segment, status port and snow flag for the adapter
 * found; set_position then sets the offset, and each cell written or read moves it two bytes on,
 * so consecutive calls continue along the row.
 */
#include "screen/video.h"

#include "platform/pc.h"
#include "screen/bios_services.h"
#include "screen/video_store.h"

namespace {

constexpr uint16_t kColumns = 80;

uint16_t cell_offset(int16_t row, int16_t column) {
    // Two bytes per cell: row 1, column 1 gives (80 + 1) * 2 = 162. Nothing is clipped here.
    return uint16_t((uint16_t(row) * kColumns + uint16_t(column)) * 2);
}

// One character cell at the target's position with its attribute; offset moves on.
void write_cell(uint8_t c, VideoTarget& t) {
    const uint8_t attr = uint8_t(t.attribute & 0xFF);
    if (t.snow_check) {
        retrace_store(t.status_port, t.segment, t.offset, c);
        retrace_store(t.status_port, t.segment, uint16_t(t.offset + 1), attr);
    } else {
        // The low byte lands at the even address, so 'A' with attribute 0x30 is stored as 0x3041.
        pc::poke16(t.segment, t.offset, uint16_t(c | (uint16_t(attr) << 8)));
    }
    t.offset = uint16_t(t.offset + 2);
}

}  // namespace

void init_video(VideoTarget& t) {
    uint8_t columns = 0;
    const uint8_t mode = get_video_mode(columns);
    if (mode != 2 && mode != 3 && mode != 7) set_video_mode(2);  // 80 x 25 text
    switch (detect_adapter()) {
    case 0:
        t.segment = 0xB000;
        t.status_port = 0x3BA;
        t.snow_check = 0;
        break;
    case 1:
        t.segment = 0xB800;
        t.status_port = 0x3DA;
        t.snow_check = 1;
        break;
    default:
        t.segment = 0xB800;
        t.status_port = 0x3DA;
        t.snow_check = 0;
        break;
    }
    t.offset = 0;
    // Replaces whatever attribute the caller had, so colours must be set after this call.
    t.attribute = 7;
    select_page(0);
}

void set_position(int16_t row, int16_t column, VideoTarget& t) { t.offset = cell_offset(row, column); }

void set_colors(uint16_t foreground, uint16_t background, VideoTarget& t) {
    // Foreground 0 on background 3 gives 0x30.
    t.attribute = uint16_t(foreground | (background << 4));
}

uint16_t set_attribute(uint16_t value, VideoTarget& t) {
    t.attribute = value;
    return value;
}

void set_snow_check(uint16_t flag, VideoTarget& t) { t.snow_check = flag ? 1 : 0; }

void put_string(const char* s, VideoTarget& t) {
    for (; *s; ++s) write_cell(uint8_t(*s), t);
}

void put_char(uint8_t c, VideoTarget& t) { write_cell(c, t); }

uint8_t get_cell(uint8_t& attribute, VideoTarget& t) {
    // Waits for a retrace whatever snow_check says, unlike write_cell.
    const uint8_t c = retrace_load(t.status_port, t.segment, t.offset);
    attribute = retrace_load(t.status_port, t.segment, uint16_t(t.offset + 1));
    t.offset = uint16_t(t.offset + 2);
    return c;
}
