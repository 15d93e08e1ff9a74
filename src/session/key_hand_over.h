// Keys for the child. The BIOS's own int 09h offers each key's bytes as the
// terminal sent them: outside a pop-up they go to the child unchanged (and
// the key stores nothing in the BIOS buffer); during a pop-up the key is the
// transfer's and goes to the buffer. A hot key the resident handler
// swallowed never reaches the BIOS, so never the child.
#pragma once

#include "session/child_terminal.h"

namespace session {

// nullptr: no child (the BIOS keeps every key).
void hand_keys_to(ChildTerminal* terminal);

// DOS's console status check as a waiting program makes it (InDOS set while
// DOS looks, the idle interrupt issued meanwhile). A key word found waiting in
// the BIOS buffer outside a pop-up is nobody's and is taken away.
void dos_console_wait();

}  // namespace session
