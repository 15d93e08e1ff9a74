#include "cable/direction.h"

#include <algorithm>

namespace cable {

namespace {
constexpr int64_t ns_per_s = 1'000'000'000;
// Later than this past its time, a byte was held up by the simulator itself
// (a busy machine), not by its own wake-up granularity.
constexpr int64_t late_ns = 5'000'000;
}

Direction::Direction(std::string name, size_t buffer, uint32_t bps, uint32_t bits_per_byte, const FaultSettings& faults,
                     uint64_t seed, uint64_t stream)
    : name_(std::move(name)),
      tx_(buffer),
      rx_(buffer),
      bps_(bps),
      bits_per_byte_(bits_per_byte),
      faults_(faults, seed, stream) {}

void Direction::take(std::span<const uint8_t> bytes, int64_t now) {
    if (bytes.empty()) return;
    if (cut_) {
        discard_input(bytes.size());
        return;
    }
    // Bytes read at once after late ones were queued while the simulator was
    // held up; bytes that come later found a wire that had been idle.
    const bool catching_up = behind_ && now - late_at_ <= late_ns;
    if (tx_.empty() && !stalled_ && !catching_up) {
        // The wire was idle: the first byte starts now.
        epoch_ = now;
        sent_since_epoch_ = 0;
    }
    counters.read += tx_.push(bytes);
}

void Direction::caught_up(int64_t now) {
    behind_ = false;
    caught_up_at_ = now;
}

int64_t Direction::arrival_of_next() const {
    if (bps_ == 0) return epoch_;
    // sent_since_epoch_ < bps_ <= 10^7 keeps the product far inside 64 bits.
    uint64_t bits = (sent_since_epoch_ + 1) * bits_per_byte_;
    return epoch_ + static_cast<int64_t>(bits * static_cast<uint64_t>(ns_per_s) / bps_);
}

uint64_t Direction::advance(int64_t now, bool deliver, uint64_t budget, std::vector<uint8_t>& arrived) {
    uint64_t moved = 0;
    while (!cut_ && moved < budget && !tx_.empty()) {
        if (deliver && rx_.full()) {
            stalled_ = true;
            break;
        }
        if (stalled_) {
            // The receiver's buffer had filled up; the next byte goes out now.
            stalled_ = false;
            epoch_ = now;
            sent_since_epoch_ = 0;
        }
        const int64_t due = arrival_of_next();
        if (bps_ != 0 && due > now) break;
        // Bytes taken before the sender's queue was last found empty are
        // late only by what came after that.
        behind_ = bps_ != 0 && now - std::max(due, caught_up_at_) > late_ns;
        if (behind_) late_at_ = now;
        if (bps_ != 0 && ++sent_since_epoch_ == bps_) {
            epoch_ += static_cast<int64_t>(bits_per_byte_) * ns_per_s;
            sent_since_epoch_ = 0;
        }
        uint8_t byte = tx_.pop();
        ++moved;
        ++counters.crossed;
        ByteFate fate = faults_.pass(byte);
        if (!fate.delivered) {
            ++counters.dropped;
            continue;
        }
        if (!deliver) {
            ++counters.lost;
            continue;
        }
        counters.bits_flipped += fate.bits_flipped;
        counters.noise_bytes += fate.noise ? 1 : 0;
        rx_.push(std::span<const uint8_t>(&fate.value, 1));
        arrived.push_back(fate.value);
    }
    return moved;
}

int64_t Direction::next_due(bool deliver) const {
    if (cut_ || tx_.empty()) return never;
    if (deliver && rx_.full()) return never;
    if (stalled_ || bps_ == 0) return 0;
    return arrival_of_next();
}

void Direction::discard_input(size_t n) {
    counters.read += n;
    counters.lost += n;
}

void Direction::delivered(size_t n) {
    rx_.discard(n);
    counters.delivered += n;
}

void Direction::discard_rx() {
    counters.lost += rx_.size();
    rx_.clear();
}

void Direction::finish() {
    counters.lost += tx_.size() + rx_.size();
    tx_.clear();
    rx_.clear();
}

void Direction::cut() {
    cut_ = true;
    counters.lost += tx_.size();
    tx_.clear();
}

}  // namespace cable
