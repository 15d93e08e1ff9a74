// tavlin.cfg: the settings record as it stands in memory, read only.
#include <cstdio>
#include <cstring>

#include "control/entry.h"
#include "control/settings_check.h"
#include "dos_client/dos_client.h"
#include "settings/settings.h"

int16_t load_settings() {
    std::FILE* file = dos_fopen("tavlin.cfg", "rb");
    if (!file) return 0;
    // One byte more than the record tells a longer file from an exact one.
    unsigned char record[sizeof(Settings) + 1];
    size_t got = std::fread(record, 1, sizeof record, file);
    std::fclose(file);
    // A short file replaces only the bytes it holds.
    std::memcpy(&settings, record, got < sizeof(Settings) ? got : sizeof(Settings));
    // Every reader takes the directories as zero-terminated text; a file whose
    // field has no zero must not lead them past the field's 40 bytes.
    settings.rx_dir[sizeof settings.rx_dir - 1] = '\0';
    settings.tx_dir[sizeof settings.tx_dir - 1] = '\0';
    check_loaded_settings("tavlin.cfg", got);
    return 1;
}
