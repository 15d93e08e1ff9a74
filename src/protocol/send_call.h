// The state of one send_file call and the steps it is made of: the wait for
// the receiver's start (send_start.cpp), opening the file and filling in the
// announcement (send_open.cpp), the b_init exchange (send_announce.cpp), the
// stream with its go-backs and pauses (send_stream.cpp) and the ending
// (send_ending.cpp).
#pragma once

#include <cstdint>
#include <cstdio>

#include "dos_client/dos_client.h"

// Room for any path the sender opens: a DOS path, the ending zero included.
constexpr size_t kSendPathSize = kDosPathMax;

struct SendCall {
    char path[kSendPathSize] = {};
    std::FILE* file = nullptr;
    uint32_t size = 0;         // the announced size: the stream never goes past it
    uint32_t offset = 0;       // the position of the next data byte to send
    int16_t block = 0;         // bytes in the current block
    uint16_t running_crc = 0;  // over the data sent since the stream started or went back
    uint16_t tries = 0;
    uint8_t pauses = 0;
    int16_t result = -2;
};

// Step outcomes that are not results of send_file (results are -3 .. 0).
constexpr int16_t kStepDone = 100;     // the step reached its normal end
constexpr int16_t kStreamAgain = 101;  // the ending went back: stream from the new offset

constexpr uint16_t kAlert = 0x3C;  // highlighted message
constexpr uint16_t kPlain = 0;     // the field's own attribute

// The wait for b_apto (or 'S' in old_mode). kStepDone, or a result.
int16_t wait_for_start();
// Opens the file (the path given, or the name the receiver asked for) and
// fills in the b_init fields. kStepDone, or a result (nothing has been sent).
int16_t open_and_describe(SendCall& call, const char* path);
// Sends b_init until the b_ack, then switches to the file's header byte and
// seeks to the b_ack's position. kStepDone, or a result.
int16_t announce(SendCall& call);
// The block loop up to the file's end. kStepDone, or a result.
int16_t stream_blocks(SendCall& call);
// b_fend until the b_ack. A result, or kStreamAgain after a go-back.
int16_t end_file(SendCall& call);

// Going back to the position of the last b_nak (never past what was sent):
// seek, CRC restarted, b_return, the error counted, the block resized.
// False when the file cannot be positioned.
bool go_back(SendCall& call, bool mark_console);

// Closes the file and returns `result`.
int16_t close_with(SendCall& call, int16_t result);
// The message, the CAN abort, the file closed: -2.
int16_t abort_with_can(SendCall& call, const char* message, uint16_t attribute);
// A position the file cannot be put at, or a read that came back short.
int16_t read_failure(SendCall& call);
