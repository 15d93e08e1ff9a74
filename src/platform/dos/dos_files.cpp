// Free disk space (36h), delete (41h), attributes (43h) and rename (56h).
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "platform/dos/dos_internal.h"

namespace pc::dos {

DiskSpace disk_space(uint64_t total_bytes, uint64_t free_bytes) {
    DiskSpace s;
    s.bytes_per_sector = 512;
    uint64_t spc = 1;
    while (spc < 128 && total_bytes / (512 * spc) > 0xFFFF) spc *= 2;
    s.sectors_per_cluster = uint16_t(spc);
    s.total_clusters = uint16_t(std::min<uint64_t>(total_bytes / (512 * spc), 0xFFFF));
    s.free_clusters = uint16_t(std::min<uint64_t>(free_bytes / (512 * spc), 0xFFFF));
    return s;
}

namespace {

uint16_t access_error(int err) {
    switch (err) {
    case ENOENT: return kDosErrFileNotFound;
    case ENOTDIR: return kDosErrPathNotFound;
    case EXDEV: return kDosErrNotSameDevice;
    default: return kDosErrAccessDenied;
    }
}

bool same_entry(const std::string& a, const std::string& b) {
    struct stat sa {};
    struct stat sb {};
    return lstat(a.c_str(), &sa) == 0 && lstat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::string last_name(const std::string& host_path) {
    size_t slash = host_path.rfind('/');
    return slash == std::string::npos ? host_path : host_path.substr(slash + 1);
}

}  // namespace

// Every drive letter is the host file system seen from the current directory.
void fn_free_space(pc::Regs& r) {
    struct statvfs vfs {};
    if (r.dl() > 26 || statvfs(".", &vfs) != 0) {
        r.ax = 0xFFFF;
        return;
    }
    uint64_t unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
    DiskSpace s = disk_space(uint64_t(vfs.f_blocks) * unit, uint64_t(vfs.f_bavail) * unit);
    r.ax = s.sectors_per_cluster;
    r.bx = s.free_clusters;
    r.cx = s.bytes_per_sector;
    r.dx = s.total_clusters;
}

// 7303h, extended free space (DOS 7.1): DS:DX names a folder, ES:DI takes
// the 44-byte record, CX its length. The folder itself is measured, so a
// receive folder on another file system than the current one is judged right.
void fn_ext_free_space(pc::Regs& r) {
    constexpr uint16_t kRecordLength = 0x2C;
    if (r.al() != 0x03) return fail(r, kDosErrInvalidFunction);
    if (r.cx < kRecordLength) return fail(r, 0x18);  // bad request length
    std::string host;
    if (uint16_t err = map_machine_path(r.ds, r.dx, PathUse::existing, host)) return fail(r, err);
    struct statvfs vfs {};
    if (statvfs(host.c_str(), &vfs) != 0) return fail(r, kDosErrPathNotFound);
    uint64_t unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
    constexpr uint32_t kSectors = 8, kSectorBytes = 512;  // 4 KiB clusters
    auto clusters = [&](uint64_t blocks) {
        return uint32_t(std::min<uint64_t>(blocks * unit / (kSectors * kSectorBytes), 0xFFFFFFFFu));
    };
    uint32_t free_clusters = clusters(vfs.f_bavail), total_clusters = clusters(vfs.f_blocks);
    put16(r.es, r.di, kRecordLength);
    put16(r.es, uint16_t(r.di + 0x02), 0);
    put32(r.es, uint16_t(r.di + 0x04), kSectors);
    put32(r.es, uint16_t(r.di + 0x08), kSectorBytes);
    put32(r.es, uint16_t(r.di + 0x0C), free_clusters);
    put32(r.es, uint16_t(r.di + 0x10), total_clusters);
    put32(r.es, uint16_t(r.di + 0x14), uint32_t(std::min<uint64_t>(uint64_t(free_clusters) * kSectors, 0xFFFFFFFFu)));
    put32(r.es, uint16_t(r.di + 0x18), uint32_t(std::min<uint64_t>(uint64_t(total_clusters) * kSectors, 0xFFFFFFFFu)));
    put32(r.es, uint16_t(r.di + 0x1C), free_clusters);
    put32(r.es, uint16_t(r.di + 0x20), total_clusters);
    for (uint16_t i = 0x24; i < kRecordLength; ++i) put8(r.es, uint16_t(r.di + i), 0);
    succeed(r);
}

void fn_delete(pc::Regs& r) {
    std::string host;
    if (uint16_t err = map_machine_path(r.ds, r.dx, PathUse::existing, host)) return fail(r, err);
    EntryInfo info;
    if (!entry_info(host, last_name(host), info)) {
        // A dangling symbolic link is still a name that can go.
        if (unlink(host.c_str()) != 0) return fail(r, access_error(errno));
        return succeed(r);
    }
    if (info.attr & (kDosAttrDirectory | kDosAttrReadOnly)) return fail(r, kDosErrAccessDenied);
    if (unlink(host.c_str()) != 0) return fail(r, access_error(errno));
    succeed(r);
}

void fn_attributes(pc::Regs& r) {
    if (r.al() > 1) return fail(r, kDosErrInvalidFunction);
    std::string host;
    if (uint16_t err = map_machine_path(r.ds, r.dx, PathUse::existing, host)) return fail(r, err);
    EntryInfo info;
    if (!entry_info(host, last_name(host), info)) return fail(r, kDosErrFileNotFound);
    if (r.al() == 0) {
        r.cx = info.attr;
        r.ax = info.attr;
        return succeed(r);
    }
    // Only read-only can be kept on the host (as the owner's write permission).
    if (r.cx & (kDosAttrVolume | kDosAttrDirectory) || (info.attr & kDosAttrDirectory))
        return fail(r, kDosErrAccessDenied);
    struct stat st {};
    if (stat(host.c_str(), &st) != 0) return fail(r, access_error(errno));
    mode_t mode = st.st_mode & 07777;
    mode = (r.cx & kDosAttrReadOnly) ? mode_t(mode & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH)) : mode_t(mode | S_IWUSR);
    if (chmod(host.c_str(), mode) != 0) return fail(r, access_error(errno));
    succeed(r);
}

void fn_rename(pc::Regs& r) {
    std::string from, to;
    if (uint16_t err = map_machine_path(r.ds, r.dx, PathUse::existing, from)) return fail(r, err);
    uint16_t err = map_machine_path(r.es, r.di, PathUse::create, to);
    if (err) return fail(r, err == kDosErrFileNotFound ? kDosErrPathNotFound : err);
    struct stat st {};
    bool target_exists = lstat(to.c_str(), &st) == 0;
    if (target_exists) {
        // DOS never replaces a file by renaming; the same file under another
        // spelling of its name is already what was asked for.
        if (same_entry(from, to)) return succeed(r);
        return fail(r, kDosErrAccessDenied);
    }
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
        if (errno != EINVAL && errno != ENOSYS) return fail(r, access_error(errno));
        // The file system cannot refuse to replace: the check above has to do.
        if (std::rename(from.c_str(), to.c_str()) != 0) return fail(r, access_error(errno));
    }
    succeed(r);
}

}  // namespace pc::dos
