#include "protocol/transfer_state.h"

#include <cstring>

int16_t error_count = 0;
uint32_t file_size = 0;
uint32_t start_offset = 0;
uint32_t start_time = 0;
uint8_t header_byte = 0x16;
uint8_t block_buffer[kBlockBufferSize];
char file_buffer[kFileBufferSize];
ConfirmedEnd confirmed_end;

void reset_transfer_state() {
    error_count = 0;
    file_size = 0;
    start_offset = 0;
    start_time = 0;
    header_byte = 0x16;
    std::memset(block_buffer, 0, sizeof block_buffer);
    confirmed_end = ConfirmedEnd{};
}
