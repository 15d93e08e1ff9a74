/*
 * Writes one line to stderr; ending the program is the caller's job.
 */
#include "control/not_yet_built.h"

#include <cstdio>

#include "settings/settings.h"

void go_resident_not_built_yet() {
    std::fprintf(stderr, "molvane: cannot stay resident yet (there is no session for a resident copy to stay in)\n");
}
