// Puts the machine together: the core, every device, BIOS and DOS service,
// and the wires from the devices to the host.
#include "platform/boot.h"

#include "platform/bios/bios.h"
#include "platform/devices/keyboard.h"
#include "platform/devices/pc_speaker.h"
#include "platform/devices/uart8250.h"
#include "platform/devices/video_adapter.h"
#include "platform/dos/dos.h"
#include "platform/host/host_keyboard.h"
#include "platform/host/line_open.h"
#include "platform/host/renderer.h"
#include "platform/host/terminal.h"

namespace pc {

void boot(const MachineConfig& cfg) {
    set_line_factory(host::open_configured_line);
    speaker_set_tone_sink(host::terminal_bell);
    video_set_fullscreen_listener(host::renderer_fullscreen);
    reset_machine(cfg);
    // Device modules, in the order a PC's POST would bring them up.
    video_init(cfg);
    keyboard_init(cfg);
    speaker_init(cfg);
    init_uart8250(cfg);
    init_bios_serial(cfg);
    dos::init(cfg);
    // Then the wires to the user's terminal.
    if (cfg.end_on_signals) host::terminal_signals_init();
    host::renderer_init(cfg);
    host::host_keyboard_init(cfg);
}

}  // namespace pc
