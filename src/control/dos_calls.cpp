#include "control/dos_calls.h"

#include <cstring>

#include "platform/pc.h"

namespace {

// Program control's own data in conventional memory: the pattern of a find,
// the DTA of a find, the buffer of a line input.
constexpr uint16_t kDataSeg = 0x9000;
constexpr uint16_t kPatternOff = 0x0000;
constexpr size_t kPatternSize = 256;
constexpr uint16_t kDtaOff = 0x0100;
constexpr uint16_t kDtaNameOff = 0x1E;
constexpr uint16_t kLineOff = 0x0200;

pc::FarPtr get_dta() {
    pc::Regs r;
    r.ax = 0x2F00;
    pc::int86(0x21, r);
    return pc::far(r.es, r.bx);
}

void set_dta(pc::FarPtr dta) {
    pc::Regs r;
    r.ax = 0x1A00;
    r.ds = dta.seg;
    r.dx = dta.off;
    pc::int86(0x21, r);
}

// Runs find first or next with our DTA in place, then puts the caller's back.
bool find(uint8_t function, uint16_t attribute, char name[13]) {
    pc::FarPtr saved = get_dta();
    set_dta(pc::far(kDataSeg, kDtaOff));
    pc::Regs r;
    r.set_ah(function);
    r.cx = attribute;
    r.ds = kDataSeg;
    r.dx = kPatternOff;
    pc::int86(0x21, r);
    bool found = !r.carry();
    if (found) {
        pc::copy_out(name, pc::far(kDataSeg, uint16_t(kDtaOff + kDtaNameOff)), 13);
        name[12] = '\0';
    }
    set_dta(saved);
    return found;
}

}  // namespace

bool dos_find_first(const char* pattern, uint16_t attribute, char name[13]) {
    size_t length = std::strlen(pattern);
    // Longer than any path DOS takes: it cannot match anything.
    if (length >= kPatternSize) return false;
    pc::copy_in(pc::far(kDataSeg, kPatternOff), pattern, length + 1);
    return find(0x4E, attribute, name);
}

bool dos_find_next(char name[13]) { return find(0x4F, 0, name); }

void dos_console_char(uint8_t c) {
    pc::Regs r;
    r.ax = 0x0600;
    r.set_dl(c);
    pc::int86(0x21, r);
}

uint16_t dos_line_input(char* out, uint8_t max_chars) {
    if (max_chars > 254) max_chars = 254;
    if (max_chars == 0) {
        out[0] = '\0';
        return 0;
    }
    // The buffer's first byte counts the Enter as well.
    uint8_t header[2] = {uint8_t(max_chars + 1), 0};
    pc::copy_in(pc::far(kDataSeg, kLineOff), header, 2);
    pc::Regs r;
    r.ax = 0x0A00;
    r.ds = kDataSeg;
    r.dx = kLineOff;
    pc::int86(0x21, r);
    uint8_t count = pc::peek8(kDataSeg, uint16_t(kLineOff + 1));
    if (count > max_chars) count = max_chars;
    pc::copy_out(out, pc::far(kDataSeg, uint16_t(kLineOff + 2)), count);
    out[count] = '\0';
    return count;
}
