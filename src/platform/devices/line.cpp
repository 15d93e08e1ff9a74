/*
 * Computes wire times for serial characters, supplies a back end that discards output and never
 * receives, and holds two process-wide flags. The busy flag is cleared by the call that reads it.
 * The pacing flag is filled from the environment when line_pacing first finds it negative, unless
 * set_line_pacing has already chosen a value.
 */
#include "platform/devices/line.h"

#include <cstdlib>
#include <cstring>

namespace pc {

namespace {

class DeadLine : public LineBackend {
  public:
    LineFormat current_format() override {
        LineFormat f;
        f.bps = 0;  // nothing to tell
        return f;
    }
    bool wants_pacing() const override { return false; }  // bytes leave for nowhere at once
    ModemIn modem_in(uint64_t) override { return ModemIn{false, false, false, false}; }
    int receive(uint64_t) override { return kRxNone; }
    // Accepting every byte means the UART never has to keep one and ask again.
    bool send(uint8_t, uint64_t) override { return true; }
};

}  // namespace

uint32_t char_half_bits(const LineFormat& f) {
    uint32_t data = f.data_bits < 5 ? 5 : f.data_bits > 8 ? 8 : f.data_bits;
    uint32_t half = 2 * (1 + data);  // start bit and data bits
    if (f.parity != Parity::none) half += 2;
    if (f.stop_bits >= 2)
        half += data == 5 ? 3 : 4;  // 1.5 stop bits with 5 data bits
    else
        half += 2;
    return half;
}

uint64_t char_time_ns(const LineFormat& f) {
    uint32_t bps = f.bps ? f.bps : 9600;
    // Half bits keep 1.5 stop bits whole, and adding bps rounds to nearest: 8N1 at 9600 is 20 half
    // bits, giving 1041667 ns.
    return (uint64_t(char_half_bits(f)) * 1'000'000'000ull + bps) / (2ull * bps);
}

std::unique_ptr<LineBackend> make_dead_line() { return std::make_unique<DeadLine>(); }

namespace {
bool busy_noted = false;
}  // namespace

void note_line_busy() { busy_noted = true; }

bool take_line_busy_note() {
    bool noted = busy_noted;
    busy_noted = false;
    return noted;
}

namespace detail {
int line_pacing_state = -1;  // -1: not read from the environment yet

bool read_line_pacing() {
    const char* v = std::getenv("MOLVANE_PACING");
    line_pacing_state = !(v && (!std::strcmp(v, "off") || !std::strcmp(v, "0") || !std::strcmp(v, "no")));
    return line_pacing_state == 1;
}
}  // namespace detail

void set_line_pacing(bool on) { detail::line_pacing_state = on ? 1 : 0; }

}  // namespace pc
