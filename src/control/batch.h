// The files of one run: the receive loop and the batch of sends with its
// end-of-batch exchange. Both add failed transfers to run_failures.
#pragma once

void run_receive_batch(const char* current);
void run_send_batch(const char* current);
