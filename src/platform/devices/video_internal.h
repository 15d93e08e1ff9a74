// Shared between the adapter and its BIOS.
#pragma once

#include "platform/pc.h"

namespace pc::video {

Adapter adapter();
// The adapter alone; video_init (with the BIOS, bios/video_bios.cpp) calls it.
void adapter_init(const MachineConfig& cfg);

}  // namespace pc::video
