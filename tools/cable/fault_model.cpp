#include "cable/fault_model.h"

#include <cmath>
#include <limits>

namespace cable {

namespace {

uint64_t splitmix64(uint64_t& x) {
    uint64_t z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

constexpr double two_pow_minus_53 = 1.0 / 9007199254740992.0;

// Each fault kind has its own generator, so turning on drops does not move
// where the bit errors fall.
enum : uint64_t { stream_bits = 1, stream_drop = 2, stream_burst = 3 };

uint64_t stream_seed(uint64_t seed, uint64_t direction, uint64_t kind) {
    return seed ^ (0xA24BAED4963EE407ull * (direction * 8 + kind + 1));
}

}  // namespace

Rng::Rng(uint64_t seed) {
    for (auto& word : s_) word = splitmix64(seed);
}

// xoshiro256**
uint64_t Rng::next() {
    uint64_t result = rotl(s_[1] * 5, 7) * 9;
    uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = rotl(s_[3], 45);
    return result;
}

double Rng::unit() { return static_cast<double>(next() >> 11) * two_pow_minus_53; }

double Rng::unit_open_low() { return static_cast<double>((next() >> 11) + 1) * two_pow_minus_53; }

FaultModel::FaultModel(const FaultSettings& settings, uint64_t seed, uint64_t stream)
    : settings_(settings),
      bit_rng_(stream_seed(seed, stream, stream_bits)),
      drop_rng_(stream_seed(seed, stream, stream_drop)),
      burst_rng_(stream_seed(seed, stream, stream_burst)) {
    good_bits_left_ = draw_error_gap();
}

// Bits between errors are geometric; drawing the gap costs one number per
// error instead of one per bit.
uint64_t FaultModel::draw_error_gap() {
    const double p = settings_.ber;
    if (p <= 0) return std::numeric_limits<uint64_t>::max();
    if (p >= 1) return 0;
    double gap = std::floor(std::log(bit_rng_.unit_open_low()) / std::log1p(-p));
    if (!(gap < 1e18)) return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(gap);
}

ByteFate FaultModel::pass(uint8_t byte) {
    ByteFate fate;
    fate.value = byte;

    if (burst_left_ > 0) {
        --burst_left_;
        fate.value = static_cast<uint8_t>(burst_rng_.next());
        fate.noise = true;
    } else if (settings_.burst_rate > 0 && settings_.burst_len > 0 && burst_rng_.unit() < settings_.burst_rate) {
        burst_left_ = settings_.burst_len - 1;
        fate.value = static_cast<uint8_t>(burst_rng_.next());
        fate.noise = true;
    }

    if (settings_.drop > 0 && drop_rng_.unit() < settings_.drop) fate.delivered = false;

    // The error process runs over every data bit on the wire, delivered or not.
    unsigned pos = 0;
    while (good_bits_left_ < 8u - pos) {
        pos += static_cast<unsigned>(good_bits_left_);
        fate.value = static_cast<uint8_t>(fate.value ^ (1u << pos));
        ++fate.bits_flipped;
        ++pos;
        good_bits_left_ = draw_error_gap();
    }
    good_bits_left_ -= 8u - pos;
    return fate;
}

}  // namespace cable
