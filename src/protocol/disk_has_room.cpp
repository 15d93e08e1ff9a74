#include <cctype>
#include <cstring>

#include "dos_client/dos_client.h"
#include "protocol/file_names.h"
#include "protocol/packets.h"
#include "protocol/transfer.h"

namespace {

// The folder the target goes into, as the free-space call takes it: "IN\"
// for IN\NAME, "D:" for D:NAME, "." for a bare name.
void target_folder(const char* target, char (&folder)[kPathSize]) {
    size_t start = size_t(file_name(target) - target);
    if (start == 0 || start >= sizeof folder) {
        std::strcpy(folder, ".");
        return;
    }
    std::memcpy(folder, target, start);
    folder[start] = '\0';
}

}  // namespace

bool disk_has_room(const uint8_t* b_init, const char* target) {
    const uint32_t wanted = get_le32(b_init + kInitSize);
    // The folder itself where DOS can measure one: on this machine the
    // receive folder may lie on another file system than the current one.
    char folder[kPathSize];
    target_folder(target, folder);
    if (std::optional<uint32_t> in_folder = dos_folder_free_space(folder)) return *in_folder >= wanted;

    uint8_t drive = 0;
    if (target[0] != '\0' && target[1] == ':') drive = uint8_t(std::toupper(uint8_t(target[0])) - 0x40);
    const auto space = dos_free_space(drive);
    // A drive DOS does not know cannot be judged here; opening the file there fails and says so.
    if (!space) return true;
    uint32_t free_bytes = uint32_t(space->free_clusters) * space->sectors_per_cluster * space->bytes_per_sector;
    return free_bytes >= wanted;
}
