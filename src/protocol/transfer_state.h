// Figures of the current transfer shared by the sender, the receiver, the
// packet layer, the progress figures and the transfer run.
#pragma once

#include <cstdint>

extern int16_t error_count;
extern uint32_t file_size;
extern uint32_t start_offset;
extern uint32_t start_time;     // seconds since 1970, 0 before the first transfer
extern uint8_t header_byte;     // the header byte in use; 22 at the start of every run

constexpr uint16_t kBlockBufferSize = 4096;
constexpr uint16_t kFileBufferSize = 8192;
extern uint8_t block_buffer[kBlockBufferSize];
extern char file_buffer[kFileBufferSize];

void reset_transfer_state();
