// The quiet-line wait at the start of a file, listening for the one packet
// the peer sends next and would repeat only after a time-out of its own.
#include <cstring>

#include "protocol/packets.h"
#include "serial/serial.h"

namespace {

// The last bytes the wait dropped: room for the longest packet and its CRC.
constexpr uint8_t kWindow = sizeof packets.b_init + 2;
uint8_t window[kWindow];
uint8_t filled = 0;
uint8_t wanted = 0;

bool heard(uint8_t b) {
    if (filled == kWindow) {
        std::memmove(window, window + 1, kWindow - 1);
        --filled;
    }
    window[filled++] = b;
    return packet_ends(window, filled, wanted);
}

}  // namespace

bool quiet_wait_hearing(uint16_t quiet, uint8_t code) {
    wanted = code;
    filled = 0;
    return wait_line_quiet_hearing(quiet, heard);
}
