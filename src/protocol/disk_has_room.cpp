#include <cctype>

#include "dos_client/dos_client.h"
#include "protocol/packets.h"
#include "protocol/transfer.h"

bool disk_has_room(const uint8_t* b_init, const char* target) {
    uint8_t drive = 0;
    if (target[0] != '\0' && target[1] == ':') drive = uint8_t(std::toupper(uint8_t(target[0])) - 0x40);
    const auto space = dos_free_space(drive);
    // A drive DOS does not know cannot be judged here; opening the file there fails and says so.
    if (!space) return true;
    uint32_t free_bytes = uint32_t(space->free_clusters) * space->sectors_per_cluster * space->bytes_per_sector;
    return free_bytes >= get_le32(b_init + kInitSize);
}
