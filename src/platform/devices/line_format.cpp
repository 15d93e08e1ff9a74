#include "platform/devices/line.h"

namespace pc {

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
    return (uint64_t(char_half_bits(f)) * 1'000'000'000ull + bps) / (2ull * bps);
}

}  // namespace pc
