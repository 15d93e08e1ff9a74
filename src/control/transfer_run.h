// The transfer run: the main loop of the program (one foreground run, or one
// pop-up of the resident copy).
#pragma once

void transfer_run();

// What program entry calls for the foreground run: transfer_run, unless a test
// of program entry alone puts a stand-in of its own there.
extern void (*foreground_transfer)();
