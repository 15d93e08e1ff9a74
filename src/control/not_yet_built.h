// Stand-ins for the parts of the program this build does not have yet. Each
// says so in one line; program entry then ends with status 1.
#pragma once

// When go_resident() came back: DOS had nowhere to keep the program.
void go_resident_not_built_yet();
