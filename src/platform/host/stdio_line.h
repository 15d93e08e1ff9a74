// --stdio: the line is the program's stdin and stdout, as a terminal program
// (picocom, minicom, screen), socat or ssh hands them to a transfer helper.
#pragma once

#include <string>

namespace pc::host {

// Moves the line off descriptors 0 and 1 so that nothing but line bytes can
// reach them: /dev/tty takes their place when there is one (keys and the full
// screen), else stdin reads nothing and stdout writes to stderr. Returns the
// line's description for open_line; `terminal` tells whether /dev/tty was
// found. The descriptors' blocking mode is given back at exit, for the
// program that owns them. Empty with `error` set when it cannot be done.
std::string take_stdio_line(bool& terminal, std::string& error);

}  // namespace pc::host
