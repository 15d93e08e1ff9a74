// The state of one send_file call and the steps it is made of: the wait for
// the receiver's start (send_start.cpp), opening the file and filling in the
// announcement (send_open.cpp), the b_init exchange (send_announce.cpp), the
// stream with its go-backs and pauses (send_stream.cpp) and the ending
// (send_ending.cpp); the ways it ends early are in send_call.cpp.
#pragma once

#include <cstdint>
#include <cstdio>

#include "protocol/file_names.h"
#include "protocol/step.h"

struct SendCall {
    char path[kPathSize] = {};
    std::FILE* file = nullptr;
    uint32_t size = 0;         // the announced size: the stream never goes past it
    uint32_t offset = 0;       // the position of the next data byte to send
    int16_t block = 0;         // bytes in the current block
    uint16_t running_crc = 0;  // over the data sent since the stream started or went back
    uint16_t tries = 0;
    uint8_t pauses = 0;
    bool went_back = false;  // a b_nak was answered in this file
    uint32_t nak_mark = 0;   // the tick count when the last one was
};

// Where send_file goes on after a step (its results are -3 .. 0).
enum class SendNext : uint8_t {
    go_on,         // the step reached its normal end
    stream_again,  // the ending went back: stream from the new offset
    ended,
};
using SendStep = Step<SendNext>;

// The wait for b_apto (or 'S' in old_mode). go_on, or a result.
SendStep wait_for_start();
// Opens the file (the path given, or the name the receiver asked for) and
// fills in the b_init fields. go_on, or a result (nothing has been sent).
SendStep open_and_describe(SendCall& call, const char* path);
// Sends b_init until the b_ack, then switches to the file's header byte and
// seeks to the b_ack's position. go_on, or a result.
SendStep announce(SendCall& call);
// The block loop up to the file's end. go_on, or a result.
SendStep stream_blocks(SendCall& call);
// b_fend until the b_ack. A result, or stream_again after a go-back. Without
// a b_ack after ten passes the file failed (-2).
SendStep end_file(SendCall& call);

// Going back to the position of the last b_nak (never past what was sent):
// seek, CRC restarted, b_return, the error counted, the block resized.
// go_on, or a result: the receiver's CAN abort came right behind the b_nak,
// or the file cannot be positioned.
SendStep go_back(SendCall& call, bool mark_console);

// The ways a send ends early (send_call.cpp). Each closes the file.
// Closes the file and ends with `result`.
Ended close_with(SendCall& call, int16_t result);
// The message, the CAN abort: -2.
Ended abort_with_can(SendCall& call, const char* message, uint16_t attribute);
// A position the file cannot be put at, or a read that came back short: -2.
Ended read_failure(SendCall& call);
// The receiver aborted, or CAN came from its line ("Ctrl-X abort"; "Too
// many errors" when it gave up at its error limit): -2.
Ended aborted_by_receiver(SendCall& call);
// The carrier is gone ("Carrier?"): -2.
Ended carrier_lost(SendCall& call);
