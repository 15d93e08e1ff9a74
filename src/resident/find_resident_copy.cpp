#include "resident/resident.h"

// Nothing can be resident yet: this build has no resident operation, so no
// copy of it can ever have stayed in memory.
int16_t find_resident_copy(const char* signature) {
    (void)signature;
    return 0;
}
