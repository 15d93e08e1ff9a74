/*
 * Translates between termios records and LineFormat: bit rate, data bits, parity and stop bits.
 * Both directions use one speed table, with exact lookup when reading a record and the nearest
 * entry when filling one. Only the record in memory changes; no device is touched here.
 */
#include "platform/host/tty_settings.h"

#include <cmath>
#include <iterator>

namespace pc::host {

namespace {
struct SpeedEntry {
    speed_t speed;
    uint32_t bps;
};
constexpr SpeedEntry kSpeeds[] = {
    {B50, 50},           {B75, 75},           {B110, 110},         {B134, 134},         {B150, 150},
    {B200, 200},         {B300, 300},         {B600, 600},         {B1200, 1200},       {B1800, 1800},
    {B2400, 2400},       {B4800, 4800},       {B9600, 9600},       {B19200, 19200},     {B38400, 38400},
    {B57600, 57600},     {B115200, 115200},   {B230400, 230400},   {B460800, 460800},   {B500000, 500000},
    {B576000, 576000},   {B921600, 921600},   {B1000000, 1000000}, {B1152000, 1152000}, {B1500000, 1500000},
    {B2000000, 2000000}, {B2500000, 2500000}, {B3000000, 3000000}, {B3500000, 3500000}, {B4000000, 4000000},
};
}  // namespace

uint32_t bps_of_speed(speed_t s) {
    for (const auto& e : kSpeeds)
        if (e.speed == s) return e.bps;
    return 0;
}

speed_t speed_for_bps(uint32_t bps) {
    if (bps == 0) return B9600;
    // Nearest on a logarithmic scale: 115200 / 1047 = 110.03 is B110.
    const SpeedEntry* best = std::begin(kSpeeds);
    double best_d = 1e9;
    for (const auto& e : kSpeeds) {
        // The log compares ratios, not differences: 92 bps is 17 from 75 and 18 from 110, but the
        // ratios are 1.227 and 1.196, so B110 wins.
        double d = std::fabs(std::log(double(e.bps) / double(bps)));
        if (d < best_d) {
            best_d = d;
            best = &e;
        }
    }
    return best->speed;
}

LineFormat termios_format(const termios& t) {
    LineFormat f;
    // Only the output speed is read. B0 gives 0 here, which apply_termios_format would turn into
    // B9600.
    f.bps = bps_of_speed(cfgetospeed(&t));
    switch (t.c_cflag & CSIZE) {
    case CS5: f.data_bits = 5; break;
    case CS6: f.data_bits = 6; break;
    case CS7: f.data_bits = 7; break;
    default: f.data_bits = 8; break;
    }
    if (!(t.c_cflag & PARENB)) {
        f.parity = Parity::none;
    } else if (t.c_cflag & CMSPAR) {
        // CMSPAR makes the parity bit constant, and PARODD then picks its value: set for mark,
        // clear for space.
        f.parity = (t.c_cflag & PARODD) ? Parity::mark : Parity::space;
    } else {
        f.parity = (t.c_cflag & PARODD) ? Parity::odd : Parity::even;
    }
    f.stop_bits = (t.c_cflag & CSTOPB) ? 2 : 1;
    return f;
}

void apply_termios_format(termios& t, const LineFormat& f) {
    speed_t sp = speed_for_bps(f.bps);
    cfsetispeed(&t, sp);
    cfsetospeed(&t, sp);
    // The old format bits must go first, since the cases below only OR bits in: CS7 added to a
    // leftover CS8 would still read as CS8. Other control flags stay as they were.
    t.c_cflag &= ~tcflag_t(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
    switch (f.data_bits) {
    case 5: t.c_cflag |= CS5; break;
    case 6: t.c_cflag |= CS6; break;
    case 7: t.c_cflag |= CS7; break;
    // Any width other than 5, 6 or 7 becomes 8 bits.
    default: t.c_cflag |= CS8; break;
    }
    switch (f.parity) {
    case Parity::none: break;
    case Parity::odd: t.c_cflag |= PARENB | PARODD; break;
    case Parity::even: t.c_cflag |= PARENB; break;
    case Parity::mark: t.c_cflag |= PARENB | CMSPAR | PARODD; break;
    case Parity::space: t.c_cflag |= PARENB | CMSPAR; break;
    }
    if (f.stop_bits >= 2) t.c_cflag |= CSTOPB;
}

}  // namespace pc::host
