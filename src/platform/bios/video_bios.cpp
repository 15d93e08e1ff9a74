// BIOS video service, interrupt 10h: mode, cursor shape and position, display
// page, window scrolling, characters with attributes, teletype output and
// strings, on the BIOS data area's state. Writes go to the active page.
#include "platform/bios/bios.h"
#include "platform/devices/pc_speaker.h"
#include "platform/devices/video_adapter.h"
#include "platform/devices/video_internal.h"

namespace pc {

namespace {

// Answers int 10h by keeping the screen state in the BIOS data area and writing character cells
// straight into video memory. bios_int10 picks a routine by AH, and the routines read that state
// again on each call, so nothing is cached between calls. Text output meets in cell(), which turns
// a row and column into an address in the active page. The adapter must be set up before the first
// set_mode, which fixes the order in video_init.
constexpr uint8_t kRows = 25;
constexpr uint16_t kBdaPageSize = 0x4C, kBdaPageStart = 0x4E, kBdaModeControl = 0x65;

uint8_t* bda(uint16_t off) { return mem(uint32_t(kBiosSeg) * 16 + off); }
// Assembled byte by byte, low byte first, so the result depends on neither host byte order nor
// alignment.
uint16_t bda16(uint16_t off) { return uint16_t(bda(off)[0] | (bda(off)[1] << 8)); }
void set_bda16(uint16_t off, uint16_t v) {
    bda(off)[0] = uint8_t(v);
    bda(off)[1] = uint8_t(v >> 8);
}

struct ModeInfo {
    bool valid;
    uint8_t columns;
    bool text;
    uint16_t page_size;
    uint8_t pages;
};

// An unsupported mode gives a zeroed record, so callers must test valid before they use columns or
// pages.
ModeInfo mode_info(uint8_t mode) {
    const Adapter a = video::adapter();
    if (a == Adapter::monochrome) return mode == 7 ? ModeInfo{true, 80, true, 0x1000, 1} : ModeInfo{};
    const uint8_t text80_pages = a == Adapter::ega_colour ? 8 : 4;
    switch (mode) {
    case 0:
    case 1: return {true, 40, true, 0x0800, 8};
    case 2:
    case 3: return {true, 80, true, 0x1000, text80_pages};
    case 4:
    case 5: return {true, 40, false, 0x4000, 1};
    case 6: return {true, 80, false, 0x4000, 1};
    default: return {};
    }
}

uint16_t default_cursor_shape() { return video::adapter() == Adapter::monochrome ? 0x0B0C : 0x0607; }

// A cell of the active page: character byte, then attribute byte.
uint8_t* cell(uint8_t row, uint8_t column) {
    const uint16_t columns = bda16(kBdaColumns) == 40 ? 40 : 80;
    uint16_t start = bda16(kBdaPageStart);
    if (start > 0x7000) start = 0;
    // Each cell takes two bytes. With 80 columns and page start 0x1000, row 2, column 5 is cell
    // 165, at offset 0x1000 + 330 = 0x114A.
    return mem(far(video_segment(), uint16_t(start + (row * columns + column) * 2)).linear());
}
uint16_t get_cell(uint8_t row, uint8_t column) {
    const uint8_t* c = cell(row, column);
    return uint16_t(c[0] | (c[1] << 8));
}
void put_cell(uint8_t row, uint8_t column, uint16_t word) {
    uint8_t* c = cell(row, column);
    c[0] = uint8_t(word);
    c[1] = uint8_t(word >> 8);
}

void fill_words(uint16_t seg, uint32_t bytes, uint16_t word) {
    for (uint32_t off = 0; off < bytes; off += 2) {
        uint8_t* p = mem(far(seg, uint16_t(off)).linear());
        p[0] = uint8_t(word);
        p[1] = uint8_t(word >> 8);
    }
}

void set_mode(uint8_t al) {
    // Bit 7 is a flag, not part of the mode number: AL = 0x83 sets mode 3 and leaves video memory
    // as it was.
    uint8_t mode = uint8_t(al & 0x7F);
    // A monochrome adapter has only mode 7, whatever is asked for.
    if (video::adapter() == Adapter::monochrome) mode = 7;
    ModeInfo m = mode_info(mode);
    // Leaves before anything is stored, so an unsupported mode keeps the current screen and state.
    if (!m.valid) return;
    *bda(kBdaVideoMode) = mode;
    set_bda16(kBdaColumns, m.columns);
    set_bda16(kBdaPageSize, m.page_size);
    set_bda16(kBdaPageStart, 0);
    // Eight pages with two bytes each, column then row: every page's cursor goes to the top left.
    for (uint16_t i = 0; i < 16; ++i) *bda(uint16_t(kBdaCursorPos + i)) = 0;
    set_bda16(kBdaCursorShape, default_cursor_shape());
    *bda(kBdaActivePage) = 0;
    *bda(kBdaModeControl) = m.text ? (m.columns == 80 ? 0x29 : 0x28) : 0x2A;
    if (!(al & 0x80)) {
        if (!m.text)
            fill_words(0xB800, 0x4000, 0x0000);
        else
            fill_words(video_segment(), video::adapter() == Adapter::monochrome ? 0x1000 : 0x8000, 0x0720);
    }
    note_activity();
}

void select_page(uint8_t page) {
    ModeInfo m = mode_info(*bda(kBdaVideoMode));
    if (!m.valid || page >= m.pages) return;
    *bda(kBdaActivePage) = page;
    // Output moves to the new page because cell() adds this start: page 2 of mode 3 begins at
    // 0x2000.
    set_bda16(kBdaPageStart, uint16_t(page * m.page_size));
    note_activity();
}

// Scrolls the window (inclusive corners) of the active page up or down.
void scroll(bool up, uint8_t lines, uint8_t attribute, uint8_t top, uint8_t left, uint8_t bottom, uint8_t right) {
    ModeInfo m = mode_info(*bda(kBdaVideoMode));
    if (!m.valid || !m.text) return;
    if (right >= m.columns) right = uint8_t(m.columns - 1);
    if (bottom >= kRows) bottom = kRows - 1;
    if (top > bottom || left > right) return;
    const uint8_t height = uint8_t(bottom - top + 1);
    // Zero lines, or more than the window holds, blanks the whole window, because no row then has
    // a source inside it.
    if (lines == 0 || lines > height) lines = height;
    const uint16_t blank = uint16_t(0x20 | (attribute << 8));
    for (uint8_t i = 0; i < height; ++i) {
        // Up: rows fill from the top; down: from the bottom.
        uint8_t row = up ? uint8_t(top + i) : uint8_t(bottom - i);
        bool from_below = i + lines < height;
        // May fall outside the window or wrap for the rows to be blanked; it is read only when
        // from_below is true.
        uint8_t src = up ? uint8_t(row + lines) : uint8_t(row - lines);
        for (uint8_t c = left; c <= right; ++c) put_cell(row, c, from_below ? get_cell(src, c) : blank);
    }
    note_activity();
}

void teletype(uint8_t ch) {
    // The mask keeps the index inside the eight cursor entries.
    const uint8_t page = *bda(kBdaActivePage) & 7;
    uint8_t* pos = bda(uint16_t(kBdaCursorPos + 2 * page));
    uint8_t column = pos[0], row = pos[1];
    const ModeInfo m = mode_info(*bda(kBdaVideoMode));
    const uint8_t columns = m.valid ? m.columns : 80;
    // Programs can store any position through function 02h, so it is brought onto the screen
    // before a cell is addressed.
    if (row >= kRows) row = kRows - 1;
    if (column >= columns) column = uint8_t(columns - 1);
    switch (ch) {
    case 0x07: speaker_beep(); return;
    case 0x08:
        if (column > 0) --column;
        break;
    case 0x0A: ++row; break;
    case 0x0D: column = 0; break;
    default:
        if (m.valid && m.text) cell(row, column)[0] = ch;  // the cell keeps its attribute
        if (++column >= columns) {
            column = 0;
            ++row;
        }
        break;
    }
    if (row >= kRows) {
        row = kRows - 1;
        // The new bottom row takes the attribute found at the cursor before the scroll. In
        // graphics modes scroll() returns at once, and just the cursor is held on the last row.
        uint8_t attribute = m.valid && m.text ? cell(row, column)[1] : 0x07;
        scroll(true, 1, attribute, 0, 0, kRows - 1, uint8_t(columns - 1));
    }
    pos[0] = column;
    pos[1] = row;
    note_activity();
}

// 09h: the character and attribute CX times from the cursor on, which stays.
void write_cells(uint8_t ch, uint8_t attribute, uint16_t count) {
    const ModeInfo m = mode_info(*bda(kBdaVideoMode));
    if (!m.valid || !m.text) return;
    const uint8_t* pos = bda(uint16_t(kBdaCursorPos + 2 * (*bda(kBdaActivePage) & 7)));
    // A linear cell index lets the run cross line ends. It stops at the last cell without
    // scrolling, and a cursor below the screen writes nothing.
    uint32_t at = uint32_t(pos[1]) * m.columns + pos[0];
    for (uint16_t i = 0; i < count && at < uint32_t(kRows) * m.columns; ++i, ++at)
        put_cell(uint8_t(at / m.columns), uint8_t(at % m.columns), uint16_t(ch | (attribute << 8)));
    note_activity();
}

// 13h: a string from ES:BP at DH, DL. AL bit 1: character and attribute
// pairs (else every character in BL); bit 0: the cursor follows. Bell,
// backspace, line feed and carriage return act as in teletype output.
void write_string(const Regs& r) {
    const ModeInfo m = mode_info(*bda(kBdaVideoMode));
    if (!m.valid || !m.text) return;
    const bool pairs = r.al() & 0x02;
    uint8_t row = r.dh(), column = r.dl();
    if (row >= kRows || column >= m.columns) return;
    uint16_t off = r.bp;
    // CX counts characters, not bytes: with pairs, each step consumes two bytes, for control
    // characters too. The offset wraps within the segment.
    for (uint16_t i = 0; i < r.cx; ++i) {
        const uint8_t ch = *mem(far(r.es, off++).linear());
        const uint8_t attribute = pairs ? *mem(far(r.es, off++).linear()) : r.bl();
        // A string that fills the last cell scrolls only when more follows.
        if (row >= kRows || (ch == 0x0A && row == kRows - 1)) {
            scroll(true, 1, 0x07, 0, 0, kRows - 1, uint8_t(m.columns - 1));
            row = kRows - 1;
            // The scroll has already done the work of this line feed; going on to the switch would
            // move down a second time.
            if (ch == 0x0A) continue;
        }
        switch (ch) {
        case 0x07: speaker_beep(); break;
        case 0x08:
            if (column > 0) --column;
            break;
        case 0x0A: ++row; break;
        case 0x0D: column = 0; break;
        default:
            put_cell(row, column, uint16_t(ch | (attribute << 8)));
            if (++column >= m.columns) {
                column = 0;
                ++row;
            }
            break;
        }
    }
    // Filling the last cell leaves row at 25 with no scroll, so the stored cursor becomes row 24,
    // column 0.
    if (row >= kRows) row = kRows - 1;
    if (r.al() & 0x01) {
        uint8_t* pos = bda(uint16_t(kBdaCursorPos + 2 * (*bda(kBdaActivePage) & 7)));
        pos[0] = column;
        pos[1] = row;
    }
    note_activity();
}

void bios_int10(Regs& r) {
    switch (r.ah()) {
    case 0x00: set_mode(r.al()); break;
    case 0x01: set_bda16(kBdaCursorShape, r.cx); break;
    case 0x02: {
        // BH names the page, which need not be the active one, so a program can place the cursor
        // of a hidden page.
        uint8_t* pos = bda(uint16_t(kBdaCursorPos + 2 * (r.bh() & 7)));
        pos[0] = r.dl();
        pos[1] = r.dh();
        note_activity();
        break;
    }
    case 0x03: {
        const uint8_t* pos = bda(uint16_t(kBdaCursorPos + 2 * (r.bh() & 7)));
        r.set_dl(pos[0]);
        r.set_dh(pos[1]);
        r.cx = bda16(kBdaCursorShape);
        break;
    }
    case 0x05: select_page(r.al()); break;
    case 0x06:
    case 0x07: scroll(r.ah() == 0x06, r.al(), r.bh(), r.ch(), r.cl(), r.dh(), r.dl()); break;
    case 0x09: write_cells(r.al(), r.bl(), r.cx); break;
    case 0x0E: teletype(r.al()); break;
    case 0x13: write_string(r); break;
    case 0x0F:
        r.set_al(*bda(kBdaVideoMode));
        r.set_ah(uint8_t(bda16(kBdaColumns)));
        r.set_bh(*bda(kBdaActivePage));
        break;
    default: break;  // unknown function: registers as they were
    }
}

void bios_init() {
    set_vector(0x10, register_handler(bios_int10, 0xF000));
    // Picks the 80-column text mode that mode_info accepts for the adapter, so set_mode fills in
    // the state the other functions read.
    uint8_t mode = video::adapter() == Adapter::monochrome ? 7 : 3;
    set_mode(mode);
}

}  // namespace

void video_init(const MachineConfig& cfg) {
    video::adapter_init(cfg);
    bios_init();
}

}  // namespace pc
