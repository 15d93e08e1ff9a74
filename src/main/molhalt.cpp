// MOLHALT: writes ten CAN bytes into a COM port's UART. The port's line is
// taken as it is: another program (the transfer, a terminal program) owns its
// speed, format and modem lines.
#include "stop/molhalt.h"
#include "platform/devices/line.h"
#include "platform/devices/uart8250.h"
#include "platform/host/line_open.h"
#include "platform/pc.h"

int main(int argc, char** argv) {
    pc::host::set_lines_untouched(true);
    // The ten bytes leave as one burst: another program is writing into the
    // same line, and its bytes must not fall between them.
    pc::set_line_pacing(false);
    // Only the core, the UARTs and the host's lines.
    pc::set_line_factory(pc::host::open_configured_line);
    pc::MachineConfig cfg;
    pc::reset_machine(cfg);
    pc::init_uart8250(cfg);
    int status = molhalt_main(argc, argv);
    pc::close_lines();
    // A line that could not be opened has been reported with its device and reason.
    if (status == 24 && !pc::host::line_problems().empty()) return 1;
    return status;
}
