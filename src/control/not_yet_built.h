// Stand-ins for the parts of the program this build does not have yet. Each
// says so in one line; program entry then ends with status 1.
#pragma once

// In place of go_resident(): returns, as go_resident does only when it fails.
void go_resident_not_built_yet();
