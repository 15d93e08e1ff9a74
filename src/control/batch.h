// The files of one run: the receive loop and the batch of sends with its
// end-of-batch exchange. Both add failed transfers to run_failures.
#pragma once

void run_receive_batch(const char* current);
void run_send_batch(const char* current);

// Tries every file a send run of `current` (and name_list) will open, with
// `multi` and `old` as the run will have them: the path of the first that
// cannot be read, with its errno, or nullptr. Names that TX_FILES.TXT will
// give are left to the run.
const char* unreadable_send_file(const char* current, bool multi, bool old, int& error);
