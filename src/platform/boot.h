// Boots the whole virtual PC: the core, then every device, BIOS and DOS service.
#pragma once

#include "platform/pc.h"

namespace pc {
// reset_machine(cfg) followed by the init function of each device module.
void boot(const MachineConfig& cfg = {});
}  // namespace pc
