// Free disk space: DOS functions 36h and 7303h.
#include <cstring>

#include "dos_client/dos_client.h"
#include "dos_client/scratch.h"

using namespace dos_client;

std::optional<pc::dos::DiskSpace> dos_free_space(uint8_t drive) {
    pc::Regs r;
    r.ax = 0x3600;
    r.set_dl(drive);
    pc::int86(0x21, r);
    // Function 36h reports an unknown drive by FFFFh in AX, not by the carry flag.
    if (r.ax == 0xFFFF) return std::nullopt;
    pc::dos::DiskSpace space;
    space.sectors_per_cluster = r.ax;
    space.free_clusters = r.bx;
    space.bytes_per_sector = r.cx;
    space.total_clusters = r.dx;
    return space;
}

std::optional<uint32_t> dos_folder_free_space(const char* folder) {
    size_t length = std::strlen(folder);
    // A length equal to kDosPathMax is refused too, because the terminating zero must fit as well.
    if (length >= kDosPathMax) return std::nullopt;
    pc::copy_in(pc::far(scratch_seg, kFirstPathOff), folder, length + 1);
    pc::Regs r;
    r.ax = 0x7303;
    r.ds = scratch_seg;
    r.dx = kFirstPathOff;
    r.es = scratch_seg;
    r.di = kSpaceRecordOff;
    r.cx = kSpaceRecordSize;
    r.set_carry(true);  // a DOS before 7.1 leaves it set (and AL 0)
    pc::int86(0x21, r);
    if (r.carry() || r.ax == 0x7300) return std::nullopt;
    uint8_t record[kSpaceRecordSize];
    pc::copy_out(record, pc::far(scratch_seg, kSpaceRecordOff), sizeof record);
    // Joins four bytes, lowest first, widened to 64 bits so that the product below is not cut to
    // 32.
    auto field = [&](int at) {
        return uint64_t(record[at]) | uint64_t(record[at + 1]) << 8 | uint64_t(record[at + 2]) << 16 |
               uint64_t(record[at + 3]) << 24;
    };
    // Free clusters x sectors per cluster x bytes per sector.
    uint64_t bytes = field(0x0C) * field(0x04) * field(0x08);
    // 1,000,000 clusters of 8 sectors of 512 bytes give 4,096,000,000 and pass unchanged;
    // 2,000,000 would give 8,192,000,000 and return FFFFFFFFh.
    return bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(bytes);
}
