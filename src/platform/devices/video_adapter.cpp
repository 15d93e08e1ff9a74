// The display adapter's hardware side: which memory and status port it uses,
// the beam timing behind the status register, and what the display shows.
#include "platform/devices/video_adapter.h"

#include "platform/devices/video_internal.h"

namespace pc {

namespace {

__extension__ typedef unsigned __int128 u128;

// Beam timing of each adapter in its 80-column text mode, in dot clocks.
struct BeamTiming {
    uint64_t dot_hz;
    uint32_t dots_per_line, display_dots;
    uint32_t lines, display_lines;
};
constexpr BeamTiming kCga{14318180, 912, 640, 262, 200};  // 15.7 kHz, 60 Hz
constexpr BeamTiming kVga{28322000, 900, 720, 449, 400};  // 31.5 kHz, 70 Hz
constexpr BeamTiming kMda{16257000, 882, 720, 370, 350};  // 18.4 kHz, 50 Hz

Adapter adapter = Adapter::ega_colour;
BeamTiming timing = kVga;
bool fullscreen = false;
FullscreenListener fullscreen_listener = nullptr;

uint64_t dot_at(uint64_t t) { return uint64_t(u128(t) * timing.dot_hz / 1'000'000'000u); }
uint64_t time_of_dot(uint64_t dot) {
    return uint64_t((u128(dot) * 1'000'000'000u + timing.dot_hz - 1) / timing.dot_hz);
}

// Wakes the idle sleep at the next edge, but only while someone watches the
// register: a program waiting on the clock must not be woken 30000 times a second.
struct Beam : Device {
    bool watched = false;
    uint64_t edge_ns = 0;  // the next change after the last look
    uint64_t next_event_ns() override { return watched ? edge_ns : UINT64_MAX; }
    void service(uint64_t) override {
        watched = false;
        note_activity();
    }
};
Beam beam;

uint8_t read_status(uint16_t, void*) {
    const uint64_t now = now_ns();
    if (!beam.watched) {
        beam.watched = true;
        beam.edge_ns = video_next_status_change(now);
        reschedule();
    }
    return video_status_at(now);
}

}  // namespace

namespace video {

Adapter adapter() { return pc::adapter; }

void adapter_init(const MachineConfig& cfg) {
    pc::adapter = cfg.adapter;
    timing = cfg.adapter == Adapter::monochrome ? kMda : cfg.adapter == Adapter::cga_colour ? kCga : kVga;
    fullscreen = false;
    beam.watched = false;
    // Both status ports answer, with this adapter's timing: a target set up
    // for the other kind of adapter then still sees retraces instead of 0xFF.
    map_ports(0x3DA, 1, read_status, nullptr, nullptr);
    map_ports(0x3BA, 1, read_status, nullptr, nullptr);
    add_device(&beam);
}

}  // namespace video

uint16_t video_segment() { return adapter == Adapter::monochrome ? 0xB000 : 0xB800; }
uint16_t video_status_port() { return adapter == Adapter::monochrome ? 0x3BA : 0x3DA; }

uint8_t video_status_at(uint64_t t) {
    const uint64_t frame = uint64_t(timing.dots_per_line) * timing.lines;
    const uint64_t pos = dot_at(t) % frame;
    const uint64_t line = pos / timing.dots_per_line, x = pos % timing.dots_per_line;
    const bool vertical = line >= timing.display_lines;
    const bool horizontal = x >= timing.display_dots;
    uint8_t v = (vertical || horizontal) ? 0x01 : 0x00;
    if (vertical && adapter != Adapter::monochrome) v |= 0x08;
    return v;
}

namespace {
// The next boundary of the beam's phases (visible part, horizontal retrace,
// vertical retrace) after `t`.
uint64_t next_phase_boundary(uint64_t t) {
    const uint64_t dot = dot_at(t);
    const uint64_t frame = uint64_t(timing.dots_per_line) * timing.lines;
    const uint64_t pos = dot % frame;
    const uint64_t line = pos / timing.dots_per_line, x = pos % timing.dots_per_line;
    uint64_t next;
    if (line >= timing.display_lines)
        next = dot - pos + frame;  // vertical retrace ends with the frame
    else if (x >= timing.display_dots)
        next = dot - x + timing.dots_per_line;  // horizontal retrace ends with the line
    else
        next = dot - x + timing.display_dots;  // the visible part of the line ends
    uint64_t when = time_of_dot(next);
    return when > t ? when : t + 1;
}
}  // namespace

uint64_t video_next_status_change(uint64_t t) {
    // A boundary may leave the register as it was (the last line's retrace
    // running into the vertical one on a monochrome adapter): look further.
    const uint8_t now = video_status_at(t);
    uint64_t when = next_phase_boundary(t);
    for (int i = 0; i < 3 && video_status_at(when) == now; ++i) when = next_phase_boundary(when);
    return when;
}

double video_line_period_ns() { return double(timing.dots_per_line) * 1e9 / double(timing.dot_hz); }

void video_set_fullscreen(bool on) {
    if (fullscreen == on) return;
    fullscreen = on;
    if (fullscreen_listener) fullscreen_listener(on);
}

bool video_fullscreen() { return fullscreen; }

void video_set_fullscreen_listener(FullscreenListener listener) { fullscreen_listener = listener; }

VideoView video_view() {
    const uint8_t* bda = mem(uint32_t(kBiosSeg) * 16);
    VideoView v;
    v.mode = bda[kBdaVideoMode];
    v.monochrome = adapter == Adapter::monochrome;
    v.text = v.mode <= 3 || v.mode == 7;
    uint16_t cols = uint16_t(bda[kBdaColumns] | (bda[kBdaColumns + 1] << 8));
    v.columns = cols == 40 ? 40 : 80;
    v.rows = 25;
    uint16_t start = uint16_t(bda[0x4E] | (bda[0x4F] << 8));
    if (start > 0x7000) start = 0;  // keep the page inside the adapter's 32 KiB
    v.first_cell = far(video_segment(), start);
    uint8_t page = bda[kBdaActivePage] & 7;
    v.cursor_column = bda[kBdaCursorPos + 2 * page];
    v.cursor_row = bda[kBdaCursorPos + 2 * page + 1];
    v.cursor_visible = !(bda[kBdaCursorShape + 1] & 0x20) && v.cursor_row < v.rows && v.cursor_column < v.columns;
    return v;
}

}  // namespace pc
