// The user's terminal: raw key input on stdin, the full screen on stdout, and
// putting both back exactly as they were on every way out (normal exit,
// SIGHUP, SIGINT, SIGTERM, SIGQUIT), around a stop (SIGTSTP/SIGCONT) and
// after a resize (SIGWINCH).
#pragma once

#include <termios.h>

#include <cstddef>
#include <string>

namespace pc::host {

// With end_on_signals: SIGTERM, SIGHUP, SIGINT and SIGQUIT end the program at
// its next interrupt point with its files flushed (a second signal, or no
// interrupt point within two seconds, ends it at once); always: the terminal
// is given back first, without ever stopping on SIGTTOU.
void terminal_signals_init();
// Run at such an end before the files are flushed (the renderer's own
// putting back). At most four.
void terminal_on_end(void (*cleanup)());
// False when the terminal on stdin (or stdout) belongs to another process
// group: a start in the background or under `timeout`, where reading keys or
// changing the terminal's modes would stop the program.
bool terminal_in_foreground();

bool stdin_is_terminal();
bool stdout_is_terminal();

// Raw input: no echo, no line editing, and Ctrl-C, Ctrl-Z and the like come
// through as keys. Output processing is left alone. False when stdin is not
// a terminal.
bool terminal_raw_input(bool on);
bool terminal_raw_active();
// The modes stdin's terminal had before raw input changed them; false when
// they were never read (stdin is no terminal).
bool terminal_original_modes(termios& modes);

// The sequences that switch stdout's terminal to the program's own screen and
// back (alternate screen, cursor, attributes). `leave` is also written from
// the signal handlers, so it is kept in a fixed buffer (at most 255 bytes).
void terminal_set_screen_sequences(const std::string& enter, const std::string& leave);
void terminal_screen(bool on);
bool terminal_screen_active();

// Everything back as it was; safe to call any number of times.
void terminal_restore();

// Set by SIGWINCH and by SIGCONT; each call returns and clears its flag.
bool terminal_take_resized();
bool terminal_take_resumed();

// The rows and columns of stdout's terminal; false when unknown.
bool terminal_size(int& rows, int& columns);

// Writes all of `n` bytes to stdout (retrying short writes and EINTR).
bool terminal_write(const char* p, size_t n);
inline bool terminal_write(const std::string& s) { return terminal_write(s.data(), s.size()); }

// The terminal bell on stdout, when stdout is a terminal.
void terminal_bell();

}  // namespace pc::host
