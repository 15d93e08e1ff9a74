#include "control/not_yet_built.h"

#include <cstdio>

#include "control/settings.h"

void transfer_run_not_built_yet() {
    std::fprintf(stderr, "molvane: %s: no transfer can run yet (this build has no transfer run)\n", port_label);
    run_failures = 1;
}

void go_resident_not_built_yet() {
    std::fprintf(stderr, "molvane: cannot stay resident yet (this build has no resident operation)\n");
}
