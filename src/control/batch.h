// The files of one run: the receive loop and the batch of sends with its
// end-of-batch exchange. Both add failed transfers to run_failures.
#pragma once

#include <cstdio>

void run_receive_batch(const char* current);
void run_send_batch(const char* current);

// A file in the current DOS directory (TX_FILES.TXT, serial.dat), through the DOS path layer.
std::FILE* open_host_file(const char* dos_name, const char* mode);
