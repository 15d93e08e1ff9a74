// Where the data stream goes on after one of its steps, and the repairs that
// the stream and its packets call for.
#pragma once

#include <cstdint>

#include "protocol/receive_call.h"
#include "serial/serial.h"

// Where the stream goes on after one of its steps.
enum class StreamNext : uint8_t {
    next_byte,     // wait for the next byte
    byte_waiting,  // a byte is in last_byte: look at it at once
    after_byte,    // the ESC and carrier checks, then the next byte
    new_file,      // a new b_init arrived: answer it
    same_file,     // the b_init answered came again: our b_ack was lost
    ended,
};
using StreamStep = Step<StreamNext>;

// Asks the sender to resend from the end of the checked data and waits for
// its b_return. next_byte, or a result.
StreamStep request_resend(ReceiveCall& call);
// The pause test after each raw data byte. after_byte, byte_waiting, or a result.
StreamStep flow_control(ReceiveCall& call);
// The ring is empty after a pause: b_xon until a byte comes. byte_waiting, or a result.
StreamStep resume_sender(ReceiveCall& call);
// While paused, every byte that arrives is dropped: once the ring is empty
// nothing more can come until the pause is lifted.
inline bool paused_and_drained() { return rx_paused && rx_waiting() == 0; }
// A packet whose header byte is in last_byte, read from the stream.
StreamStep read_stream_packet(ReceiveCall& call);
