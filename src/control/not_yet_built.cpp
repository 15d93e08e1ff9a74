#include "control/not_yet_built.h"

#include <cstdio>

#include "control/settings.h"

void go_resident_not_built_yet() {
    std::fprintf(stderr, "molvane: cannot stay resident yet (this build has no resident operation)\n");
}
