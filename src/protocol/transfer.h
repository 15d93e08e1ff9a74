// Sending and receiving one file. Results: 0 or more success, -1 this file
// failed and the batch goes on, -2 the transfer broke off, -3 the peer ended the batch.
#pragma once

#include <cstdint>

int16_t send_file(const char* path);     // nullptr: the name the receiver asked for
int16_t receive_file(const char* path);  // nullptr: the name the sender announces
bool disk_has_room(const uint8_t* b_init, const char* target);
