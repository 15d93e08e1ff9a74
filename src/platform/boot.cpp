#include "platform/boot.h"

#include "platform/dos.h"

namespace pc {

void boot(const MachineConfig& cfg) {
    reset_machine(cfg);
    // Device modules, in the order a PC's POST would bring them up.
    dos_init(cfg);
}

}  // namespace pc
