#include "platform/boot.h"

#include "platform/dos.h"
#include "platform/uart8250.h"

namespace pc {

void boot(const MachineConfig& cfg) {
    reset_machine(cfg);
    // Device modules, in the order a PC's POST would bring them up.
    init_uart8250(cfg);
    init_bios_serial(cfg);
    dos_init(cfg);
}

}  // namespace pc
