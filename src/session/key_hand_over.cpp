/*
 * Routes keys to the child through a sink that reads one shared target for each key, and polls DOS
 * for a waiting key, which it discards.
 */
#include "session/key_hand_over.h"

#include "platform/bios/bios.h"
#include "resident/resident.h"

namespace session {

namespace {

ChildTerminal* target = nullptr;

bool key_to_child(const uint8_t* bytes, size_t n) {
    if (popup_active || !target) return false;
    return target->send(bytes, n);
}

}  // namespace

void hand_keys_to(ChildTerminal* terminal) {
    target = terminal;
    pc::keyboard_set_source_sink(terminal ? key_to_child : nullptr);
}

void dos_console_wait() {
    pc::Regs r;
    r.ax = 0x0B00;
    pc::int86(0x21, r);
    // AL is FFh when a character waits; INT 16h function 0 then removes it.
    if (r.al() == 0xFF) {
        pc::Regs k;
        k.ax = 0x0000;
        pc::int86(0x16, k);
    }
}

}  // namespace session
