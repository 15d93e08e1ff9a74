// Shared between the adapter and its BIOS.
#pragma once

#include "platform/pc.h"

namespace pc::video {

Adapter adapter();
void bios_init();

}  // namespace pc::video
