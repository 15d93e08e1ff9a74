// The state of one receive_file call and the steps its files share: the start
// and the answer to b_init (receive_file.cpp), the wait for the first data byte
// (receive_first_byte.cpp), the data stream (receive_stream.cpp, with its
// repairs in receive_repair.cpp) and the common abort exit (receive_abort.cpp).
#pragma once

#include <cstdint>

#include "protocol/can_runs.h"
#include "protocol/file_names.h"
#include "protocol/step.h"
#include "protocol/working_file.h"

struct ReceiveCall {
    char target[kPathSize] = {};
    bool target_known = false;
    FieldName announced = {};
    WorkingFile work;
    uint32_t offset = 0;  // end of the checked data the working file holds
    uint16_t tries = 0;
    int16_t count = 0;  // unchecked bytes in block_buffer
    uint16_t running_crc = 0;
    uint32_t nak_mark = 0;  // tick count when the last b_nak went out
    CanRuns cans;           // CAN among the unchecked data
    // The b_init this call answered last: when it comes again, our b_ack was lost.
    uint8_t answered_init[sizeof packets.b_init] = {};
};

// Where receive_file goes on after a step (its results are -3 .. 32767).
enum class ReceiveNext : uint8_t {
    answer_init,  // a b_init is in its template: answer it
    ack_again,    // the b_init answered last came again: the same b_ack once more
    stream,       // the first data byte is in last_byte
    ended,
};
using ReceiveStep = Step<ReceiveNext>;

// Answers the b_init whose fields are in its template, from building the
// target path on: target and working file, the b_ack, the wait for the first
// data byte. stream, or a result.
ReceiveStep answer_init(ReceiveCall& call, const char* path);
// The sender did not hear our b_ack: the same b_ack again, the working file
// kept as it is, then the wait for the first data byte. stream, or a result.
ReceiveStep acknowledge_again(ReceiveCall& call);
// True when the b_init in its template announces the file this call answered
// last: the same name, time stamp, header byte and size.
bool repeats_answered_init(const ReceiveCall& call);
// The wait for the first data byte after the b_ack. stream, or a result.
ReceiveStep wait_first_byte(ReceiveCall& call);
// The data stream, from the byte in last_byte to the end of the file.
// A result, answer_init when a new b_init arrived in the stream, or
// ack_again when the one answered came again.
ReceiveStep receive_stream(ReceiveCall& call);

// The common abort exit: the message, the CAN abort (unless the peer aborted),
// the working file closed and kept, the recovery notice, a bad log line. Ends with -2.
Ended abort_receive(ReceiveCall& call, const char* message, uint16_t attribute, bool send_can = true);

// A number in decimal in a status field.
void show_number(uint32_t value, const struct ScreenField& field);
