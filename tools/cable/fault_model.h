// Line faults for one direction of the cable, reproducible from a seed.
#pragma once

#include <cstdint>

namespace cable {

struct FaultSettings {
    double ber = 0;          // probability that a data bit is inverted
    double drop = 0;         // probability that a byte never arrives
    double burst_rate = 0;   // probability, per byte, that a burst of noise starts
    uint32_t burst_len = 8;  // bytes replaced by random values in one burst
};

// Small, fast generator with a fixed algorithm, so a seed means the same
// faults on every build and machine (std distributions are not portable).
class Rng {
  public:
    explicit Rng(uint64_t seed);
    uint64_t next();
    double unit_open_low();  // uniform in (0, 1]
    double unit();           // uniform in [0, 1)

  private:
    uint64_t s_[4];
};

struct ByteFate {
    bool delivered = true;
    uint8_t value = 0;
    uint8_t bits_flipped = 0;
    bool noise = false;  // the value is burst noise, not the sender's byte
};

class FaultModel {
  public:
    // `stream` keeps the two directions independent under one seed.
    FaultModel(const FaultSettings& settings, uint64_t seed, uint64_t stream);

    // Decides what becomes of one byte crossing the wire.
    ByteFate pass(uint8_t byte);

  private:
    uint64_t draw_error_gap();

    FaultSettings settings_;
    Rng bit_rng_;
    Rng drop_rng_;
    Rng burst_rng_;
    uint64_t good_bits_left_;  // data bits that pass before the next inverted one
    uint32_t burst_left_ = 0;
};

}  // namespace cable
