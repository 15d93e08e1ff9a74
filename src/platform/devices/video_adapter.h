// The display adapter: text memory at B800 (colour, 8 pages of 4 KiB) or B000
// (monochrome), the CRT status registers 0x3DA/0x3BA whose bit 0 follows the
// beam's retraces at the adapter's real line rate. Its BIOS service int 10h
// is in bios/.
#pragma once

#include <cstdint>

#include "platform/pc.h"

namespace pc {

uint16_t video_segment();      // 0xB800 colour, 0xB000 monochrome
uint16_t video_status_port();  // 0x3DA colour, 0x3BA monochrome

// The CRT status register at machine time `t`: bit 0 while the beam is in a
// horizontal or vertical retrace, bit 3 during the vertical one (colour).
uint8_t video_status_at(uint64_t t);
// The first moment after `t` at which the status register changes.
uint64_t video_next_status_change(uint64_t t);
// Horizontal line period of the adapter in nanoseconds (for tests).
double video_line_period_ns();

// The program's own full screen is up: the renderer shows video memory on the
// terminal (in its alternate screen). Off: console lines on the normal screen.
void video_set_fullscreen(bool on);
bool video_fullscreen();
// Who shows the screen (the renderer) hears of each change. Kept across
// resets: the machine's wiring.
using FullscreenListener = void (*)(bool on);
void video_set_fullscreen_listener(FullscreenListener listener);

// What the display shows now, read from the BIOS data area.
struct VideoView {
    FarPtr first_cell;  // the active page
    uint8_t rows = 25, columns = 80;
    uint8_t mode = 3;
    bool text = true;  // a text mode (0..3, 7)
    bool monochrome = false;
    bool cursor_visible = true;
    uint8_t cursor_row = 0, cursor_column = 0;
};
VideoView video_view();

}  // namespace pc
