// Keyboard through BIOS int 16h, with a DOS idle call whenever no key is
// there, and the BIOS video services through int 10h.
#include "screen/bios_services.h"

#include "dos_client/dos_client.h"
#include "platform/pc.h"

namespace {

// Wraps BIOS keyboard and video calls, each made by filling a fresh register set and raising int
// 16h or 10h. The keyboard side polls for a key and calls dos_idle when there is none, which lets
// a resident copy's on_dos_idle start a pop-up while a program waits for input. The video side
// keeps no state of its own and asks the BIOS for mode and cursor when it needs them.
pc::Regs video_call(uint8_t function) {
    pc::Regs r;
    r.set_ah(function);
    return r;
}

}  // namespace

uint16_t key_waiting() {
    pc::Regs r;
    r.set_ah(0x01);
    pc::int86(0x16, r);
    // Bit 8 keeps the result nonzero for keys whose character code is 0: F1 gives 0x100. The key
    // stays in the buffer.
    if (!r.zero()) return uint16_t(0x100 | (r.ax & 0xFF));
    dos_idle();
    return 0;
}

uint8_t read_key() {
    // Function 0 alone would block inside the BIOS; polling first keeps the idle calls going until
    // a key is there.
    for (;;) {
        pc::Regs r;
        r.set_ah(0x01);
        pc::int86(0x16, r);
        if (!r.zero()) break;
        dos_idle();
    }
    pc::Regs r;
    r.set_ah(0x00);
    pc::int86(0x16, r);
    const uint8_t character = r.al(), scan = r.ah();
    // Keys without a character return their scan code with the top bit set: F1, scan 0x3B, becomes
    // 0xBB.
    return character != 0 ? character : uint8_t((scan | 0x80) & 0xFF);
}

int16_t esc_pressed() {
    if (key_waiting() == 0) return 0;
    // Takes the waiting key whatever it is, so a key other than ESC is not seen by later reads.
    return read_key() == 27 ? 1 : 0;
}

int16_t detect_adapter() {
    const uint8_t ega_info = pc::peek8(pc::kBiosSeg, pc::kBdaEgaInfo);
    // Bit 3 set means the EGA is not the active display; the equipment bits then decide.
    if (ega_info != 0 && !(ega_info & 0x08)) return 2;
    const uint8_t equipment = pc::peek8(pc::kBiosSeg, pc::kBdaEquipment);
    // Both bits set mean a monochrome adapter, result 0.
    return (equipment & 0x30) == 0x30 ? 0 : 1;
}

uint8_t get_video_mode(uint8_t& columns) {
    pc::Regs r = video_call(0x0F);
    pc::int86(0x10, r);
    columns = r.ah();
    return r.al();
}

void set_video_mode(uint8_t mode) {
    pc::Regs r = video_call(0x00);
    r.set_al(mode);
    pc::int86(0x10, r);
}

void select_page(uint8_t page) {
    pc::Regs r = video_call(0x05);
    r.set_al(page & 7);
    pc::int86(0x10, r);
}

void set_cursor(uint8_t row, uint8_t column) {
    pc::Regs r = video_call(0x02);
    r.set_bh(0);
    r.set_dh(row);
    r.set_dl(column);
    pc::int86(0x10, r);
}

void get_cursor(uint8_t& row, uint8_t& column) {
    pc::Regs r = video_call(0x03);
    r.set_bh(0);
    pc::int86(0x10, r);
    row = r.dh();
    column = r.dl();
}

void cursor_right(uint8_t n) {
    uint8_t row = 0, column = 0;
    get_cursor(row, column);
    // The column is not wrapped to the next row; the caller keeps it within the line.
    set_cursor(row, uint8_t(column + n));
}

void show_cursor(int16_t on) {
    uint8_t columns = 0;
    const uint8_t mode = get_video_mode(columns);
    pc::Regs r = video_call(0x01);
    if (on != 0) {
        // Mode 7's character cell is 14 lines high, the colour modes' 8.
        r.set_ch(mode == 7 ? 12 : 6);
        r.set_cl(mode == 7 ? 13 : 7);
    } else {
        // Bit 5 of the start line, in CH, turns the cursor off.
        r.cx = 0x2000;
    }
    pc::int86(0x10, r);
}

namespace {
void scroll(uint8_t function, uint8_t lines, uint8_t left, uint8_t right, uint8_t top, uint8_t bottom,
            uint8_t attribute) {
    pc::Regs r = video_call(function);
    r.set_al(lines);
    r.set_bh(attribute);
    r.set_ch(top);
    r.set_cl(left);
    r.set_dh(bottom);
    r.set_dl(right);
    pc::int86(0x10, r);
}
}  // namespace

// As the BIOS defines it, 0 lines blanks the whole window; freed rows take the attribute.
void scroll_up(uint8_t lines, uint8_t left, uint8_t right, uint8_t top, uint8_t bottom, uint8_t attribute) {
    scroll(0x06, lines, left, right, top, bottom, attribute);
}

void scroll_down(uint8_t lines, uint8_t left, uint8_t right, uint8_t top, uint8_t bottom, uint8_t attribute) {
    scroll(0x07, lines, left, right, top, bottom, attribute);
}
