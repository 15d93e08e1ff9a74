// The transfer run: the main loop of the program (one foreground run, or one
// pop-up of the resident copy).
#pragma once

void transfer_run();
