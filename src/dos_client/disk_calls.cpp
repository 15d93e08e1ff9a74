// Free disk space: DOS function 36h.
#include "dos_client/dos_client.h"

std::optional<pc::dos::DiskSpace> dos_free_space(uint8_t drive) {
    pc::Regs r;
    r.ax = 0x3600;
    r.set_dl(drive);
    pc::int86(0x21, r);
    if (r.ax == 0xFFFF) return std::nullopt;
    pc::dos::DiskSpace space;
    space.sectors_per_cluster = r.ax;
    space.free_clusters = r.bx;
    space.bytes_per_sector = r.cx;
    space.total_clusters = r.dx;
    return space;
}
