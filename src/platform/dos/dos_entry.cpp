// What DOS knows of a host directory entry: attribute, time, date, size.
#include <sys/stat.h>

#include <ctime>

#include "platform/dos/dos_internal.h"

namespace pc::dos {

namespace {

// FAT time stamps run from 1980 to 2107; a host time outside is clamped.
void fat_time_date(time_t t, uint16_t& time, uint16_t& date) {
    struct tm lt {};
    if (!localtime_r(&t, &lt) || lt.tm_year < 80) {
        time = 0;
        date = uint16_t((1 << 5) | 1);  // 1980-01-01
        return;
    }
    if (lt.tm_year > 207) {
        time = uint16_t((23 << 11) | (59 << 5) | 29);
        date = uint16_t((127 << 9) | (12 << 5) | 31);
        return;
    }
    time = uint16_t((lt.tm_hour << 11) | (lt.tm_min << 5) | (lt.tm_sec / 2));
    date = uint16_t(((lt.tm_year - 80) << 9) | ((lt.tm_mon + 1) << 5) | lt.tm_mday);
}

}  // namespace

bool entry_info(const std::string& host_path, const std::string& host_name, EntryInfo& info) {
    struct stat st {};
    if (stat(host_path.c_str(), &st) != 0) return false;
    info = EntryInfo{};
    if (S_ISDIR(st.st_mode))
        info.attr = kDosAttrDirectory;
    else if (S_ISREG(st.st_mode))
        info.attr = kDosAttrArchive;
    else
        info.attr = kDosAttrSystem;  // devices, pipes, sockets: kept out of ordinary searches
    if (!host_name.empty() && host_name[0] == '.' && host_name != "." && host_name != "..")
        info.attr |= kDosAttrHidden;  // the host's dot files
    if (!(st.st_mode & S_IWUSR)) info.attr |= kDosAttrReadOnly;
    // A file beyond 4 GiB shows its size as FFFFFFFFh rather than a wrapped small one.
    uint64_t size = S_ISREG(st.st_mode) ? uint64_t(st.st_size) : 0;
    info.size = size > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(size);
    fat_time_date(st.st_mtime, info.time, info.date);
    return true;
}

}  // namespace pc::dos
