/*
 * Converts between termios speed constants and bit rates by scanning one table. Speed to rate
 * needs an exact match, while a nonzero rate takes the closest entry, so rates outside the table
 * end at B50 or B4000000.
 */
#include "platform/host/tty_speed.h"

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
        // The distance is a ratio: 14400 is 1.5 times 9600, but 19200 is only 1.33 times 14400, so
        // B19200 is chosen.
        double d = std::fabs(std::log(double(e.bps) / double(bps)));
        // Strictly less, so on an equal distance the earlier, slower entry stays.
        if (d < best_d) {
            best_d = d;
            best = &e;
        }
    }
    return best->speed;
}

}  // namespace pc::host
