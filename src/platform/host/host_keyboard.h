// Keys from the user: a terminal on stdin is put in raw mode and its key
// sequences decoded; any other stdin gives its bytes as typed characters. Keys
// wait on the host side while the BIOS buffer is full, so none is lost.
#pragma once

#include "platform/pc.h"

namespace pc::host {

void host_keyboard_init(const pc::MachineConfig& cfg);
// The session companion's prefix key (prefix_key.h) on or off; off at init.
void host_keyboard_use_prefix(bool on);

}  // namespace pc::host
