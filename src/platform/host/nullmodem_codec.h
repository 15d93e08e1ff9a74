// The framing DOS emulators speak on their TCP null-modem serial ports: a data
// byte 0xFF goes as FF FF, and FF followed by any other byte carries the
// sender's line state (bit 0 RTS, bit 1 DTR, bit 2 break), which the other
// end sees as its CTS, DSR and a break.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pc::host {

constexpr uint8_t kNullModemEscape = 0xFF;
constexpr uint8_t kNullModemRts = 0x01;
constexpr uint8_t kNullModemDtr = 0x02;
constexpr uint8_t kNullModemBreak = 0x04;

// Encodes one data byte into out (room for 2); returns the count.
inline size_t nullmodem_encode(uint8_t byte, uint8_t out[2]) {
    out[0] = byte;
    if (byte != kNullModemEscape) return 1;
    out[1] = kNullModemEscape;
    return 2;
}

inline void nullmodem_line_state(bool rts, bool dtr, bool brk, uint8_t out[2]) {
    out[0] = kNullModemEscape;
    out[1] = uint8_t((rts ? kNullModemRts : 0) | (dtr ? kNullModemDtr : 0) | (brk ? kNullModemBreak : 0));
}

// Decodes the received stream one byte at a time (an escape may end one read
// and its second byte begin the next).
class NullModemDecoder {
  public:
    enum class Kind : uint8_t { none, data, line_state };
    struct Out {
        Kind kind = Kind::none;
        uint8_t value = 0;
    };
    Out push(uint8_t b) {
        if (!escaped_) {
            if (b == kNullModemEscape) {
                escaped_ = true;
                return {};
            }
            return {Kind::data, b};
        }
        escaped_ = false;
        if (b == kNullModemEscape) return {Kind::data, b};
        return {Kind::line_state, b};
    }

  private:
    bool escaped_ = false;
};

}  // namespace pc::host
