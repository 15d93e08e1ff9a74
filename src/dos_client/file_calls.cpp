// Paths passed to DOS: attributes, delete, rename (43h, 41h, 56h), find first
// and next (4Eh, 4Fh), and the C library's file streams.
#include <cstring>

#include "dos_client/dos_client.h"
#include "dos_client/scratch.h"

using namespace dos_client;

namespace {

// Copies a path into the scratch area; false when it is too long for DOS.
bool put_path(const char* path, uint16_t off) {
    size_t length = std::strlen(path);
    if (length >= kDosPathMax) return false;
    pc::copy_in(pc::far(scratch_seg, off), path, length + 1);
    return true;
}

bool path_call(uint16_t ax, const char* path) {
    if (!put_path(path, kFirstPathOff)) return false;
    pc::Regs r;
    r.ax = ax;
    r.ds = scratch_seg;
    r.dx = kFirstPathOff;
    pc::int86(0x21, r);
    return !r.carry();
}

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

// Find first (with the pattern in the first path) or next, in our DTA.
bool find(uint8_t function, uint16_t attribute, char name[kDosFoundNameSize]) {
    pc::FarPtr saved = get_dta();
    set_dta(pc::far(scratch_seg, kDtaOff));
    pc::Regs r;
    r.set_ah(function);
    r.cx = attribute;
    r.ds = scratch_seg;
    r.dx = kFirstPathOff;
    pc::int86(0x21, r);
    bool found = !r.carry();
    if (found) {
        pc::copy_out(name, pc::far(scratch_seg, uint16_t(kDtaOff + kDtaName)), kDosFoundNameSize);
        name[kDosFoundNameSize - 1] = '\0';
    }
    set_dta(saved);
    return found;
}

}  // namespace

std::FILE* dos_fopen(const char* path, const char* mode) { return pc::dos::open_stream(path, mode); }

bool dos_file_exists(const char* path) { return path_call(0x4300, path); }

bool dos_delete_file(const char* path) { return path_call(0x4100, path); }

bool dos_rename_file(const char* from, const char* to) {
    if (!put_path(from, kFirstPathOff) || !put_path(to, kSecondPathOff)) return false;
    pc::Regs r;
    r.ax = 0x5600;
    r.ds = scratch_seg;
    r.dx = kFirstPathOff;
    r.es = scratch_seg;
    r.di = kSecondPathOff;
    pc::int86(0x21, r);
    return !r.carry();
}

bool dos_find_first(const char* pattern, uint16_t attribute, char name[kDosFoundNameSize]) {
    // Longer than any path DOS takes: it cannot match anything.
    if (!put_path(pattern, kFirstPathOff)) return false;
    return find(0x4E, attribute, name);
}

bool dos_find_next(char name[kDosFoundNameSize]) { return find(0x4F, 0, name); }
