// Keys for int 16h from a script and the text DOS shows on the console: for
// the tests of DOS's console services and of the program's DOS client.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "platform/pc.h"

namespace mvtest {

constexpr uint16_t kEnter = 0x1C0D;
// The key word of a letter key.
inline uint16_t ch(char c) { return uint16_t(0x1E00 | uint8_t(c)); }

inline std::deque<uint16_t> keys;  // what int 16h hands out, front first
inline std::string console;        // what DOS wrote to the console

inline void scripted_keyboard(pc::Regs& r) {
    if (r.ah() == 0x01) {
        r.set_zero(keys.empty());
        if (!keys.empty()) r.ax = keys.front();
    } else if (r.ah() == 0x00 && !keys.empty()) {
        r.ax = keys.front();
        keys.pop_front();
    }
}

inline void capture_console(const uint8_t* b, size_t n) { console.append(reinterpret_cast<const char*>(b), n); }

// Empties both, hooks int 16h and takes the console output (after boot).
inline void install_scripted_console() {
    keys.clear();
    console.clear();
    pc::set_vector(0x16, pc::register_handler(scripted_keyboard));
    pc::set_console_sink(capture_console);
}

inline void remove_scripted_console() { pc::set_console_sink(nullptr); }

}  // namespace mvtest
