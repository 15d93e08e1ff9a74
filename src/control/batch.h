// The files of one run: the receive loop and the batch of sends with its
// end-of-batch exchange. Both add failed transfers to run_failures.
#pragma once

#include <cstdint>

void run_receive_batch(const char* current);
void run_send_batch(const char* current);

// Tries every file a send run of `current` (and name_list) will open, with
// `multi` and `old` as the run will have them, and names each one that cannot
// be read on stderr. Returns how many can be read; `tried` says how many were
// tried (names that TX_FILES.TXT will give are left to the run).
uint16_t readable_send_files(const char* current, bool multi, bool old, uint16_t& tried);
