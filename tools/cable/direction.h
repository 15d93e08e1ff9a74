// One direction of the cable: the sender's buffer, the paced wire with its
// faults, and the buffer in front of the receiver.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "cable/byte_ring.h"
#include "cable/fault_model.h"

namespace cable {

struct DirectionCounters {
    uint64_t read = 0;          // taken from the sender
    uint64_t crossed = 0;       // reached the far end of the wire (arrived or dropped)
    uint64_t delivered = 0;     // written to the receiving program
    uint64_t bits_flipped = 0;  // in bytes that arrived
    uint64_t dropped = 0;
    uint64_t noise_bytes = 0;  // bytes that arrived as burst noise
    uint64_t lost = 0;         // no receiver, or in flight when the cable was cut or the run ended
    // read == delivered + dropped + lost once the run is over.
};

constexpr int64_t never = INT64_MAX;

class Direction {
  public:
    Direction(std::string name, size_t buffer, uint32_t bps, uint32_t bits_per_byte, const FaultSettings& faults,
              uint64_t seed, uint64_t stream);

    const std::string& name() const { return name_; }

    // Sender side: the simulator reads from the program only while this has room.
    ByteRing& tx() { return tx_; }
    const ByteRing& tx() const { return tx_; }
    // Receiver side: bytes that crossed, waiting to be written to the program.
    ByteRing& rx() { return rx_; }
    const ByteRing& rx() const { return rx_; }

    void take(std::span<const uint8_t> bytes, int64_t now);
    // The sender's side had no more to give (a read came back short): what it
    // queued while the simulator was held up is all taken.
    void caught_up(int64_t now);

    // Moves every byte whose arrival time has come across the wire, at most
    // `budget` of them, appending what arrives to `arrived` (and to rx()).
    // With `deliver` false nobody is listening and what crosses is lost.
    uint64_t advance(int64_t now, bool deliver, uint64_t budget, std::vector<uint8_t>& arrived);

    // When advance() has work next; `never` while idle or blocked by a full receiver buffer.
    int64_t next_due(bool deliver) const;

    // Bytes read from the sender that go nowhere (the cable is cut or hanging up).
    void discard_input(size_t n);
    // The receiving program took `n` bytes from rx().
    void delivered(size_t n);
    // The receiver went away: what waits for it is lost.
    void discard_rx();
    // The cable is cut: whatever is still to cross is gone.
    void cut();
    // End of the run: count what never arrived.
    void finish();

    bool is_cut() const { return cut_; }
    bool drained() const { return tx_.empty() && rx_.empty(); }

    DirectionCounters counters;

  private:
    int64_t arrival_of_next() const;

    std::string name_;
    ByteRing tx_;
    ByteRing rx_;
    uint32_t bps_;
    uint32_t bits_per_byte_;
    FaultModel faults_;
    // Back-to-back bytes arrive at epoch + k byte times; the schedule restarts
    // when the wire goes idle, so long runs keep the exact rate.
    int64_t epoch_ = 0;
    uint64_t sent_since_epoch_ = 0;
    // A wire does not stop when the machine is busy: a byte that crossed late
    // because the simulator was not running means the sender kept writing
    // meanwhile, and what it wrote goes on in the same schedule (catching up)
    // instead of starting a new one behind it for the rest of the run.
    bool behind_ = false;
    int64_t late_at_ = 0;  // when a byte last crossed late
    int64_t caught_up_at_ = 0;
    bool stalled_ = false;
    bool cut_ = false;
};

}  // namespace cable
