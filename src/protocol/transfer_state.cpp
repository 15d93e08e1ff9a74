/*
 * Holds the shared transfer state and sets it back to its starting values.
 */
#include "protocol/transfer_state.h"

#include <cstring>

TransferFigures transfer;
uint8_t header_byte = kRunHeaderByte;
uint8_t block_buffer[kBlockBufferSize];
char file_buffer[kFileBufferSize];
ConfirmedEnd confirmed_end;

void reset_transfer_state() {
    transfer = TransferFigures{};
    header_byte = kRunHeaderByte;
    // The contents of file_buffer are left as they are.
    std::memset(block_buffer, 0, sizeof block_buffer);
    confirmed_end = ConfirmedEnd{};
}
