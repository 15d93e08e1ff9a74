// Boots the whole virtual PC: the core, then every device, BIOS and DOS
// service, with the devices wired to the host (terminal, keys, lines).
#pragma once

#include "platform/pc.h"

namespace pc {
// reset_machine(cfg) followed by the init function of each device module.
void boot(const MachineConfig& cfg = {});
}  // namespace pc
