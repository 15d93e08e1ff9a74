// The BIOS of the virtual PC: keyboard (int 09h with its shift flags and the
// 16-word buffer at 0040:001E, int 16h), video (int 10h) and serial (int 14h)
// services, over the devices below them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/pc.h"

namespace pc {

// Each brings up its devices, then its BIOS service (boot()).
void video_init(const MachineConfig& cfg);        // the adapter, then int 10h
void keyboard_init(const MachineConfig& cfg);     // port 0x61, the controller, then int 09h and 16h
void init_bios_serial(const MachineConfig& cfg);  // int 14h, over the UARTs init_uart8250 brought up

// Key words in the BIOS buffer, and room for how many more.
size_t keyboard_buffered();
size_t keyboard_buffer_free();
// The BIOS buffer changed (a key was stored or taken): for whoever feeds keys.
using KeyboardListener = void (*)();
void keyboard_set_listener(KeyboardListener l);
// Whoever stands beside the BIOS's own int 09h: it is offered the terminal's
// bytes behind each key the handler gets (KeyStroke::source) and returns
// true when it took them; the key then stores no key word. Cleared at init.
using KeySourceSink = bool (*)(const uint8_t* bytes, size_t n);
void keyboard_set_source_sink(KeySourceSink sink);

}  // namespace pc
