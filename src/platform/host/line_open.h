// The host's lines for the COM ports: tty devices, sockets, ptys and handed-over
// descriptors, chosen from a description or from the environment.
#pragma once

#include <memory>
#include <string>

#include "platform/devices/line.h"

namespace pc::host {

// Opens the line the environment names for a port (MOLVANE_COM1..4, default
// /dev/ttyS0..3). A line that cannot be opened is reported once on stderr and
// gives a back end that reads as carrier lost. The machine's line factory.
std::unique_ptr<LineBackend> open_configured_line(int com);
// The line every port opens instead of its MOLVANE_COMn (empty: none), and a
// bit rate added to whichever description applies (0: none).
void set_run_line(const std::string& desc);
void set_run_line_speed(uint32_t bps);
// Opens a line from a description: a device path, "tcp:HOST:PORT",
// "listen:[ADDR:]PORT", "pty", "fd:N", each with optional ",suffix" words
// (clocal, nullmodem, a bit rate). Never null: failures report and read as
// carrier lost.
std::unique_ptr<LineBackend> open_line(int com, const std::string& desc);
// A descriptor handed over by a caller (a socket, a pipe pair end or a tty).
// The line owns it from now on.
std::unique_ptr<LineBackend> line_from_fd(int com, int fd, const std::string& options = "");

// tty lines are locked with flock while in use (MOLHALT turns this off).
void set_line_locking(bool on);
bool line_locking();
// Lines opened as they are found: no lock, no raw mode or speed set, modem
// lines left alone. For writing into a line that another program drives.
void set_lines_untouched(bool on);
bool lines_untouched();

// The problems met while opening lines, one line each (also written to stderr
// when they happen), so a program can repeat them after its screen is gone.
const std::string& line_problems();
// What opening the lines reported, one line each ("COM1 is the pty ...",
// "COM2 (/dev/ttyUSB7) cannot be opened: ..."), for showing during a run.
const std::string& line_notes();

}  // namespace pc::host
