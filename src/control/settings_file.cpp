// tavlin.cfg: the settings record as it stands in memory, read only.
#include <cstdio>
#include <cstring>

#include "control/settings.h"
#include "dos_client/dos_client.h"

int16_t load_settings() {
    std::FILE* file = dos_fopen("tavlin.cfg", "rb");
    if (!file) return 0;
    unsigned char record[sizeof(Settings)];
    size_t got = std::fread(record, 1, sizeof record, file);
    std::fclose(file);
    // A short file replaces only the bytes it holds.
    std::memcpy(&settings, record, got);
    // Every reader takes the directories as zero-terminated text; a file whose
    // field has no zero must not lead them past the field's 40 bytes.
    settings.rx_dir[sizeof settings.rx_dir - 1] = '\0';
    settings.tx_dir[sizeof settings.tx_dir - 1] = '\0';
    return 1;
}
