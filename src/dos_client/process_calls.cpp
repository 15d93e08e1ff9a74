// Vectors, DTA, break state, InDOS, the current PSP, memory blocks and keep
// process: DOS functions 25h, 35h, 1Ah, 2Fh, 33h, 34h, 50h, 51h, 52h, 48h,
// 49h, 4Ah, 31h and 4Ch.
#include <cstdlib>

#include "dos_client/dos_client.h"

namespace {

pc::Regs call(uint16_t ax, pc::Regs r = {}) {
    r.ax = ax;
    pc::int86(0x21, r);
    return r;
}

}  // namespace

pc::FarPtr dos_get_vector(uint8_t number) {
    pc::Regs r = call(uint16_t(0x3500 | number));
    return pc::far(r.es, r.bx);
}

void dos_set_vector(uint8_t number, pc::FarPtr handler) {
    pc::Regs r;
    r.ds = handler.seg;
    r.dx = handler.off;
    call(uint16_t(0x2500 | number), r);
}

pc::FarPtr dos_get_dta() {
    pc::Regs r = call(0x2F00);
    return pc::far(r.es, r.bx);
}

void dos_set_dta(pc::FarPtr dta) {
    pc::Regs r;
    r.ds = dta.seg;
    r.dx = dta.off;
    call(0x1A00, r);
}

uint8_t dos_get_break_state() { return call(0x3300).dl(); }

void dos_set_break_state(uint8_t on) {
    pc::Regs r;
    r.set_dl(on);
    call(0x3301, r);
}

pc::FarPtr dos_indos_address() {
    pc::Regs r = call(0x3400);
    return pc::far(r.es, r.bx);
}

pc::FarPtr dos_list_of_lists() {
    pc::Regs r = call(0x5200);
    return pc::far(r.es, r.bx);
}

void dos_set_psp(uint16_t psp) {
    pc::Regs r;
    r.bx = psp;
    call(0x5000, r);
}

uint16_t dos_get_psp() { return call(0x5100).bx; }

uint16_t dos_allocate(uint16_t paragraphs, uint16_t* largest) {
    pc::Regs r;
    r.bx = paragraphs;
    r = call(0x4800, r);
    if (r.carry()) {
        if (largest) *largest = r.bx;
        return 0;
    }
    return r.ax;
}

bool dos_free_memory(uint16_t segment) {
    pc::Regs r;
    r.es = segment;
    return !call(0x4900, r).carry();
}

bool dos_resize_memory(uint16_t segment, uint16_t paragraphs) {
    pc::Regs r;
    r.es = segment;
    r.bx = paragraphs;
    return !call(0x4A00, r).carry();
}

int dos_keep_process(uint8_t return_code, uint16_t paragraphs) {
    pc::Regs r;
    r.dx = paragraphs;
    r = call(uint16_t(0x3100 | return_code), r);
    return r.carry() ? -1 : int(r.ax);
}

void dos_end_process(uint8_t return_code) {
    call(uint16_t(0x4C00 | return_code));
    // A DOS whose 4Ch came back still ends the process.
    std::exit(return_code);
}
