/*
 * Feeds the child's output to a screen emulator and shows the result in two places: paint sends it
 * to the terminal, mirror copies its top left into video memory through int 10h. Feeding shows
 * nothing by itself; painting and mirroring come later, each with its own test for changes.
 * Without screen_, output passes the bytes straight on and paint, mirror, resize and end return at
 * once. end must close a started display, as it frees the DOS block.
 */
#include "session/child_display.h"

#include "dos_client/dos_client.h"
#include "platform/host/renderer.h"
#include "platform/host/terminal.h"
#include "platform/pc.h"

namespace session {

namespace {

constexpr uint16_t kRowBytes = 160;  // one row of character and attribute pairs

// Teletype controls in a string for int 10h 13h; as glyphs they go with 09h.
bool is_control(uint8_t ch) { return ch == 0x07 || ch == 0x08 || ch == 0x0A || ch == 0x0D; }

void video(pc::Regs& r) { pc::int86(0x10, r); }

void set_cursor(int row, int column) {
    pc::Regs r;
    r.ax = 0x0200;
    r.dx = uint16_t((row << 8) | column);
    video(r);
}

}  // namespace

void ChildDisplay::start(bool emulate, int rows, int columns) {
    screen_.reset();
    mirror_dirty_ = false;
    if (!emulate) return;
    screen_ = std::make_unique<pc::host::ChildScreen>(rows, columns);
    pc::host::renderer_share_screen(true);
    pc::host::terminal_screen(true);
    mirror_dirty_ = true;
    // 160 / 16 = 10 paragraphs, room for a full row of 80 pairs. While the segment is 0, mirror
    // writes nothing.
    buffer_seg_ = dos_allocate(kRowBytes / 16);
    paint(true);
}

void ChildDisplay::output(const char* bytes, size_t n) {
    if (!screen_) {
        pc::host::terminal_write(bytes, n);
        return;
    }
    screen_->feed(bytes, n);
    mirror_dirty_ = true;
}

std::string ChildDisplay::take_replies() { return screen_ ? screen_->take_replies() : std::string(); }

void ChildDisplay::paint(bool full) {
    if (!screen_) return;
    // Taken before the test for changes, since a child can ring the bell without altering a cell.
    if (screen_->take_bell()) pc::host::terminal_bell();
    if (!full && !screen_->dirty()) return;
    std::string out = screen_->render(full);
    if (!out.empty()) pc::host::terminal_write(out);
}

void ChildDisplay::resize(int rows, int columns) {
    if (!screen_ || rows <= 0 || columns <= 0) return;
    screen_->resize(rows, columns);
    mirror_dirty_ = true;
    paint(true);
}

// Gathers neighbouring cells into one 13h call and breaks the run at a control code, which 13h
// would act on instead of drawing. With 41 42 07 43 in columns 0 to 3, it writes two pairs at
// column 0, the 07 alone at column 2, and a new run from column 3. 09h draws at the cursor, hence
// set_cursor before it.
void ChildDisplay::write_row(int row, const pc::host::MirrorCell* cells) {
    uint8_t bytes[kRowBytes];
    int run_start = 0, run = 0;
    auto flush = [&](int end) {
        if (run == 0) return;
        pc::copy_in(pc::far(buffer_seg_, 0), bytes, size_t(run) * 2);
        pc::Regs r;
        r.ax = 0x1302;  // pairs, the cursor stays
        r.cx = uint16_t(run);
        r.dx = uint16_t((row << 8) | run_start);
        r.es = buffer_seg_;
        r.bp = 0;
        video(r);
        run = 0;
        run_start = end;
    };
    for (int c = 0; c < 80; ++c) {
        const pc::host::MirrorCell& cell = cells[c];
        if (is_control(cell.ch)) {
            flush(c);
            set_cursor(row, c);
            pc::Regs r;
            r.ax = uint16_t(0x0900 | cell.ch);
            r.bx = cell.attr;
            r.cx = 1;
            video(r);
            run_start = c + 1;
            continue;
        }
        if (run == 0) run_start = c;
        bytes[2 * run] = cell.ch;
        bytes[2 * run + 1] = cell.attr;
        ++run;
    }
    flush(80);
}

void ChildDisplay::mirror() {
    if (!screen_ || !mirror_dirty_ || buffer_seg_ == 0) return;
    mirror_dirty_ = false;
    pc::host::MirrorCell cells[25][80];
    screen_->mirror(cells);
    for (int row = 0; row < 25; ++row) write_row(row, cells[row]);
    const pc::host::ChildCursor cursor = screen_->cursor();
    // Done last because write_row may have moved the cursor for a control glyph. The child's
    // screen can exceed 80x25, and a cursor at row 30 has no place here.
    if (cursor.row < 25 && cursor.column < 80) set_cursor(cursor.row, cursor.column);
}

void ChildDisplay::end() {
    if (!screen_) return;
    pc::host::terminal_write(screen_->release());
    pc::host::terminal_screen(false);
    pc::host::renderer_share_screen(false);
    if (buffer_seg_) dos_free_memory(buffer_seg_);
    buffer_seg_ = 0;
    screen_.reset();
}

}  // namespace session
