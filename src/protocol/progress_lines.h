// Progress lines on stderr for scripts and logs, as `sz -vv` writes them:
// with --verbose, and in console mode when stderr is a terminal.
#pragma once

#include <cstdint>

// --verbose was given.
extern bool progress_lines_wanted;

// A file's transfer starts (its announcement was sent or received).
void progress_line_file(const char* name, uint32_t size);
// The transfer has reached `position`; written at most four times a second.
void progress_line_position(uint32_t position);
// The file's transfer ended with `result` (send_file or receive_file);
// `message` says how. Nothing when no file had started.
void progress_line_end(int16_t result, const char* message);
