// Every subsystem's state at once.
#pragma once

// Puts the settings, the run flags and every subsystem's state back to their
// program-start values. The machine itself is not touched: boot it first.
void reset_program_state();
