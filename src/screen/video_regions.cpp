// Saving and restoring a rectangle of cells into a caller's buffer.
#include <cstddef>

#include "platform/pc.h"
#include "screen/video.h"
#include "screen/video_store.h"

namespace {

enum class Direction { to_buffer, to_screen };

// Rows run from top to bottom, compared as 8-bit values; the first row is
// always copied. A rectangle with right < left or bottom < top copies
// nothing: the caller's buffer, sized by the rectangle, holds no cell.
void copy_region(int16_t left, int16_t right, int16_t top, int16_t bottom, uint8_t* buffer, Direction dir,
                 const VideoTarget& t) {
    const int16_t count = int16_t(right - left + 1);
    if (count <= 0 || bottom < top) return;
    const uint16_t row_bytes = uint16_t(count * 2);
    const uint16_t gap = uint16_t((79 - right + left) * 2);
    uint16_t video = uint16_t((uint16_t(top) * 80 + uint16_t(left)) * 2);
    size_t pos = 0;
    uint8_t row = uint8_t(top);
    for (;;) {
        if (t.snow_check) {
            for (uint16_t i = 0; i < row_bytes; ++i, ++pos) {
                const uint16_t at = uint16_t(video + i);
                if (dir == Direction::to_buffer)
                    buffer[pos] = retrace_load(t.status_port, t.segment, at);
                else
                    retrace_store(t.status_port, t.segment, at, buffer[pos]);
            }
        } else {
            const pc::FarPtr cells = pc::far(t.segment, video);
            if (dir == Direction::to_buffer)
                pc::copy_out(buffer + pos, cells, row_bytes);
            else
                pc::copy_in(cells, buffer + pos, row_bytes);
            pos += row_bytes;
        }
        video = uint16_t(video + row_bytes + gap);
        if (row == uint8_t(bottom)) break;
        ++row;
    }
}

}  // namespace

void save_region(int16_t left, int16_t right, int16_t top, int16_t bottom, uint8_t* buffer, VideoTarget& t) {
    copy_region(left, right, top, bottom, buffer, Direction::to_buffer, t);
}

void restore_region(int16_t left, int16_t right, int16_t top, int16_t bottom, const uint8_t* buffer, VideoTarget& t) {
    // The buffer is only read in this direction.
    copy_region(left, right, top, bottom, const_cast<uint8_t*>(buffer), Direction::to_screen, t);
}
