// "/tsr" on Linux: the session companion. The resident copy stays beside the
// user's program as `script` or `screen` do: DOS keep process hands control
// to the companion's loop, which runs the program in a pseudo-terminal and is
// "the interrupted program" for the pop-up: it waits for input as a DOS
// program does (DOS's console status check, which issues the idle interrupt
// with InDOS set), and the pop-up starts from the DOS-idle handler or the
// timer's check. Keys reach the hot-key handler through port 60h, IRQ 1 and
// int 09h; the BIOS's own int 09h hands each key's bytes to the child
// unchanged outside a pop-up. A pop-up freezes the child (SIGSTOP) and runs
// the transfer over its screen; SIGCONT afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace session {

// Readies the companion before go_resident: the words of the program to run
// (none: $SHELL, else /bin/sh), what a pop-up runs (the transfer run) and
// the UART of the resident copy's port, whose line the companion takes: the
// child gets a pty as its modem to it (MOLVANE_MODEM), and the UART has it
// during a pop-up. Installs the keep loop and the pop-up body.
void prepare_companion(const std::vector<std::string>& words, void (*popup_run_body)(), uint16_t port_base);

// Names (and values) the child finds in its environment, besides
// MOLVANE_MODEM; kept until the child has ended.
void add_child_environment(const std::string& name_value);

}  // namespace session
