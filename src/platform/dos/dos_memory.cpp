// Raw access to machine memory for DOS calls: bytes wrap inside their segment.
#include "platform/dos/dos_internal.h"

namespace pc::dos {

uint8_t get8(uint16_t seg, uint16_t off) { return *pc::mem(pc::far(seg, off)); }

void put8(uint16_t seg, uint16_t off, uint8_t v) {
    *pc::mem(pc::far(seg, off)) = v;
    pc::note_activity();
}

// Low byte first. At offset FFFFh the high byte comes from offset 0 of the same segment, because
// the sum is cut back to 16 bits.
uint16_t get16(uint16_t seg, uint16_t off) { return uint16_t(get8(seg, off) | (get8(seg, uint16_t(off + 1)) << 8)); }

uint32_t get32(uint16_t seg, uint16_t off) { return get16(seg, off) | (uint32_t(get16(seg, uint16_t(off + 2))) << 16); }

void put16(uint16_t seg, uint16_t off, uint16_t v) {
    put8(seg, off, uint8_t(v));
    put8(seg, uint16_t(off + 1), uint8_t(v >> 8));
}

void put32(uint16_t seg, uint16_t off, uint32_t v) {
    put16(seg, off, uint16_t(v));
    put16(seg, uint16_t(off + 2), uint16_t(v >> 16));
}

// The limit counts the zero byte, so a max of 0 fails without reading memory.
bool get_asciiz(uint16_t seg, uint16_t off, size_t max, std::string& out) {
    out.clear();
    for (size_t i = 0; i < max; ++i) {
        uint8_t c = get8(seg, uint16_t(off + i));
        if (c == 0) return true;
        out += char(c);
    }
    // Drops the characters gathered so far, so a caller that gets false is not left with a cut-off
    // path.
    out.clear();
    return false;
}

}  // namespace pc::dos
