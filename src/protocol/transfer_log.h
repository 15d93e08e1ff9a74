// tavlin.log: one line per transfer, written by the sender and the receiver.
#pragma once

#include <cstdint>

// Appends "TX|RX name GOOD|BAD on <time>" to tavlin.log when "/log" or
// "/bbs" is on. status -1 is bad; direction non-zero is a send.
void log_transfer(const char* name, int8_t status, int8_t direction);

// The fixed 24-character local time text "Www Mmm DD hh:mm:ss YYYY" of a log
// line; `out` needs 25 bytes.
struct tm;
void log_time_text(const struct tm& when, char out[25]);
