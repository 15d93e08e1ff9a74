// The state of one receive_file call and the steps its files share: the start
// and the answer to b_init (receive_file.cpp), the wait for the first data byte
// (receive_first_byte.cpp), the data stream (receive_stream.cpp, with its
// repairs in receive_repair.cpp) and the common abort exit (receive_abort.cpp).
#pragma once

#include <cstdint>

#include "protocol/receive_paths.h"
#include "protocol/working_file.h"

struct ReceiveCall {
    char target[kReceivePathSize] = {};
    bool target_known = false;
    char announced[kPlainNameSize] = {};
    WorkingFile work;
    uint32_t offset = 0;  // end of the checked data the working file holds
    uint16_t tries = 0;
    int16_t result = -2;
    int16_t count = 0;  // unchecked bytes in block_buffer
    uint16_t running_crc = 0;
    uint32_t nak_mark = 0;  // tick count when the last b_nak went out
};

// Step outcomes that are not results of receive_file (results are -3 .. 32767).
constexpr int16_t kGoStream = -100;     // the first data byte is in last_byte
constexpr int16_t kAnswerAgain = -101;  // a new b_init arrived in the stream

constexpr uint16_t kAlert = 0x3C;  // highlighted message
constexpr uint16_t kPlain = 0;

// Answers the b_init whose fields are in its template, from building the
// target path on: target and working file, the b_ack, the wait for the first
// data byte. kGoStream, or a result.
int16_t answer_init(ReceiveCall& call, const char* path);
// The wait for the first data byte after the b_ack. kGoStream, or a result.
int16_t wait_first_byte(ReceiveCall& call);
// The data stream, from the byte in last_byte to the end of the file.
// A result, or kAnswerAgain.
int16_t receive_stream(ReceiveCall& call);

// The common abort exit: the message, the CAN abort (unless the peer aborted),
// the working file closed and kept, the recovery notice, a bad log line. -2.
int16_t abort_receive(ReceiveCall& call, const char* message, uint16_t attribute, bool send_can = true);

// A number in decimal in a status field.
void show_number(uint32_t value, const struct ScreenField& field);
