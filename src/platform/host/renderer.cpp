#include "platform/host/renderer.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/devices/video_adapter.h"
#include "platform/host/cp437.h"
#include "platform/host/line_open.h"
#include "platform/host/screen_painter.h"
#include "platform/host/terminal.h"
#include "platform/host/terminfo.h"

namespace pc::host {

namespace {

constexpr size_t kHeldConsoleMax = 65536;  // console output kept while the full screen is up

// What opening the lines reported (a pty's path above all) stays readable
// during the run on the rows below the program's box, where nothing else is.
void show_line_notes(ScreenCell* cells, int rows) {
    const std::string& notes = line_notes();
    if (notes.empty()) return;
    constexpr int kFirstRow = 22;
    int row = kFirstRow;
    for (size_t at = 0; at < notes.size() && row < rows; ++row) {
        size_t end = notes.find('\n', at);
        if (end == std::string::npos) end = notes.size();
        ScreenCell* line = cells + row * 80;
        bool blank = true;
        for (int c = 0; c < 80; ++c) blank = blank && (line[c].ch == ' ' || line[c].ch == 0);
        if (blank) {
            for (int c = 0; c < 80 && at + size_t(c) < end; ++c) {
                uint8_t ch = uint8_t(notes[at + size_t(c)]);
                line[c] = ScreenCell{uint8_t(ch >= 0x20 && ch < 0x7F ? ch : '?'), 0x07};
            }
        }
        at = end + 1;
    }
}

struct Renderer : pc::Device {
    bool active = false;
    bool screen_up = false;
    bool shared = false;  // the alternate screen is the session's, kept between full screens
    uint64_t next_frame_ns = 0;
    ScreenPainter painter;
    std::string held_console;  // written to the normal screen once the full screen is gone

    uint64_t next_event_ns() override { return active && screen_up ? next_frame_ns : UINT64_MAX; }
    void service(uint64_t now) override {
        if (!active || !screen_up || now < next_frame_ns) return;
        next_frame_ns = now + kFrameIntervalNs;
        frame();
    }

    void frame() {
        if (terminal_take_resized() | terminal_take_resumed()) painter.invalidate();
        int term_rows = 25, term_cols = 80;
        terminal_size(term_rows, term_cols);
        const pc::VideoView view = pc::video_view();
        ScreenCell cells[25 * 80];
        const int rows = view.rows, cols = view.columns;
        if (view.text) {
            const uint8_t* p = pc::mem(view.first_cell);
            for (int i = 0; i < rows * cols; ++i) cells[i] = ScreenCell{p[2 * i], p[2 * i + 1]};
        } else {
            for (int i = 0; i < rows * cols; ++i) cells[i] = ScreenCell{' ', 0x07};  // graphics are not shown
        }
        if (view.text && cols == 80) show_line_notes(cells, std::min(rows, term_rows));
        ScreenCursor cursor{view.cursor_visible && view.text, view.cursor_row, view.cursor_column};
        std::string out;
        painter.paint(cells, rows, cols, view.monochrome, cursor, term_rows, term_cols, out);
        if (!out.empty()) terminal_write(out);
    }

    void show(bool on) {
        if (!active || on == screen_up) return;
        screen_up = on;
        if (on) {
            terminal_screen(true);
            painter.invalidate();
            next_frame_ns = pc::now_ns();
            pc::reschedule();
        } else if (shared) {
            // The session repaints the screen the program covered; console
            // lines written meanwhile would only land on top of it.
            held_console.clear();
        } else {
            terminal_screen(false);
            flush_console();
        }
    }

    void flush_console() {
        if (held_console.empty()) return;
        terminal_write(held_console);
        held_console.clear();
    }
};

Renderer renderer;
TerminalCaps caps;
bool exit_hook = false;

void console_sink(const uint8_t* bytes, size_t n) {
    std::string text = console_text(bytes, n);
    if (renderer.screen_up) {
        if (renderer.held_console.size() + text.size() <= kHeldConsoleMax) renderer.held_console += text;
        return;
    }
    terminal_write(text);
}

void at_exit() {
    renderer.show(false);
    renderer.flush_console();
}

}  // namespace

std::string console_text(const uint8_t* bytes, size_t n) {
    const bool utf8 = !renderer.active || caps.utf8;
    std::string s;
    s.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        uint8_t b = bytes[i];
        if (b == '\r' || b == '\n' || b == '\b' || b == '\t' || b == 0x07) {
            s += char(b);
        } else {
            char glyph[4];
            s.append(glyph, cp437_glyph(b, utf8, glyph));
        }
    }
    return s;
}

void renderer_init(const pc::MachineConfig& cfg) {
    if (renderer.active) {
        renderer.show(false);
        renderer.active = false;
    }
    renderer.held_console.clear();
    renderer.shared = false;
    pc::set_full_screen_available(false);
    // In the background the terminal is the shell's: drawing on it would stop the program.
    if (!cfg.render || !stdout_is_terminal() || !terminal_in_foreground()) return;
    if (!terminfo_caps(caps)) {
        if (terminfo_load()) return;  // a terminal that cannot place the cursor: console lines only
        caps = ansi_caps(false);      // no entry for $TERM: the common sequences
    }
    caps.utf8 = locale_is_utf8();
    renderer.painter = ScreenPainter(caps);
    // Without an alternate screen the box would stay under the shell's
    // prompt: the terminal is cleared, with the cursor at the top. Some
    // terminals name one and ignore it (GNU screen unless "altscreen on"),
    // so the box is cleared before leaving it too, unseen where it works.
    const std::string leave = caps.clear + caps.rmcup;
    terminal_set_screen_sequences(caps.smcup, caps.sgr0 + caps.cnorm + leave);
    renderer.active = true;
    renderer.screen_up = false;
    pc::set_full_screen_available(true);
    terminal_on_end(at_exit);
    pc::set_console_sink(console_sink);
    pc::add_device(&renderer);
    if (!exit_hook) {
        exit_hook = true;
        std::atexit(at_exit);
    }
}

bool renderer_active() { return renderer.active; }

void renderer_fullscreen(bool on) { renderer.show(on); }

void renderer_share_screen(bool on) { renderer.shared = on; }

}  // namespace pc::host
