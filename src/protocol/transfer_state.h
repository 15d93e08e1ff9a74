// Figures of the current transfer shared by the sender, the receiver, the
// packet layer, the progress figures and the transfer run.
#pragma once

#include <cstdint>

// The figures of the current transfer; the values here are those at program start.
struct TransferFigures {
    int16_t error_count = 0;
    // b_nak packets the sender answered in this run: each one raised the
    // receiver's error count, which runs over the whole run.
    uint16_t naks_heard = 0;
    uint32_t file_size = 0;
    uint32_t start_offset = 0;
    uint32_t start_time = 0;  // seconds since 1970, 0 before the first transfer
};
extern TransferFigures transfer;
constexpr uint8_t kRunHeaderByte = 0x16;  // the header byte at the start of every run
extern uint8_t header_byte;               // the header byte in use

constexpr uint16_t kBlockBufferSize = 4096;
constexpr uint16_t kFileBufferSize = 8192;
extern uint8_t block_buffer[kBlockBufferSize];
extern char file_buffer[kFileBufferSize];

// The end of the file this receiver confirmed last, until another is
// announced: a sender that missed that b_ack repeats its b_fend (the data CRC
// `crc` under header byte `header`) and is answered with the same b_ack again.
struct ConfirmedEnd {
    bool valid = false;
    uint8_t header = 0;
    uint16_t crc = 0;
    uint32_t position = 0;  // the b_ack's
};
extern ConfirmedEnd confirmed_end;

void reset_transfer_state();
