// Where the data stream goes on after one of its steps, and the repairs that
// the stream and its packets call for.
#pragma once

#include <cstdint>

#include "protocol/receive_call.h"
#include "serial/serial.h"

// Step outcomes of the stream besides results of receive_file.
constexpr int16_t kNextByte = -200;     // wait for the next byte
constexpr int16_t kByteWaiting = -201;  // a byte is in last_byte: look at it at once
constexpr int16_t kAfterByte = -202;    // the ESC and carrier checks, then the next byte

// Asks the sender to resend from the end of the checked data and waits for
// its b_return. kNextByte, or a result.
int16_t request_resend(ReceiveCall& call);
// The pause test after each raw data byte. kAfterByte, kByteWaiting, or a result.
int16_t flow_control(ReceiveCall& call);
// The ring is empty after a pause: b_xon until a byte comes. kByteWaiting, or a result.
int16_t resume_sender(ReceiveCall& call);
// While paused, every byte that arrives is dropped: once the ring is empty
// nothing more can come until the pause is lifted.
inline bool paused_and_drained() { return rx_paused && rx_ring.count == 0; }
// A packet whose header byte is in last_byte, read from the stream.
int16_t read_stream_packet(ReceiveCall& call);
