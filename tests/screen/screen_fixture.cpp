/*
 * Puts a queue of key words behind interrupt 16h, so tests decide which keys come and when.
 */
#include "screen_fixture.h"

namespace mvtest {

ScriptedKeys& scripted_keys() {
    static ScriptedKeys keys;
    return keys;
}

namespace {

void keyboard_service(pc::Regs& r) {
    ScriptedKeys& k = scripted_keys();
    switch (r.ah()) {
    case 0x00:
        if (k.has_key()) {
            r.ax = k.keys.front();
            k.keys.pop_front();
            ++k.reads;
        } else {
            // Unlike a real BIOS, function 00h does not wait here: with no key ready it returns 0
            // at once.
            r.ax = 0;
        }
        break;
    case 0x01:
        r.set_zero(!k.has_key());
        if (k.has_key()) r.ax = k.keys.front();
        break;
    default: break;
    }
}

}  // namespace

void install_scripted_keys() {
    // Drops keys, condition and read count left by an earlier test.
    scripted_keys() = ScriptedKeys{};
    pc::set_vector(0x16, pc::register_handler(keyboard_service));
}

}  // namespace mvtest
