/*
 * Runs DOS file services through int 21h. Paths are first copied into fixed buffers in machine
 * memory, which the registers then point to, and the path calls take success from the carry flag.
 * The calls share these buffers, so a path stays there only until the next path call.
 */
#include "protocol/dos_file_calls.h"

#include <cstring>

#include "platform/pc.h"

namespace {

// The receiver's own data in conventional memory: two path buffers.
constexpr uint16_t kCallSeg = 0x9200;
constexpr uint16_t kFirstPathOff = 0x0000;
constexpr uint16_t kSecondPathOff = kDosCallPathSize;

// Copies a path into machine memory; false when it is too long for DOS.
bool put_path(const char* path, uint16_t off) {
    size_t length = std::strlen(path);
    // A path of 127 characters still fits with its ending zero; one of 128 fails before DOS is
    // called.
    if (length >= kDosCallPathSize) return false;
    pc::copy_in(pc::far(kCallSeg, off), path, length + 1);
    return true;
}

bool path_call(uint16_t ax, const char* path) {
    if (!put_path(path, kFirstPathOff)) return false;
    pc::Regs r;
    r.ax = ax;
    r.ds = kCallSeg;
    r.dx = kFirstPathOff;
    pc::int86(0x21, r);
    return !r.carry();
}

}  // namespace

bool dos_file_exists(const char* path) { return path_call(0x4300, path); }

bool dos_delete_file(const char* path) { return path_call(0x4100, path); }

bool dos_rename_file(const char* from, const char* to) {
    if (!put_path(from, kFirstPathOff) || !put_path(to, kSecondPathOff)) return false;
    pc::Regs r;
    r.ax = 0x5600;
    r.ds = kCallSeg;
    r.dx = kFirstPathOff;
    r.es = kCallSeg;
    r.di = kSecondPathOff;
    pc::int86(0x21, r);
    return !r.carry();
}

DosFreeSpace dos_free_space(uint8_t drive) {
    pc::Regs r;
    r.ax = 0x3600;
    r.set_dl(drive);
    pc::int86(0x21, r);
    DosFreeSpace space;
    // Failure shows as FFFFh in AX here, so carry is not consulted.
    if (r.ax == 0xFFFF) return space;
    space.valid = true;
    space.sectors_per_cluster = r.ax;
    space.free_clusters = r.bx;
    space.bytes_per_sector = r.cx;
    return space;
}
