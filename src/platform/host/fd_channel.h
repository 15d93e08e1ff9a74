// Buffered, non-blocking byte I/O on one host descriptor, for the line back ends.
//
// Reading fills a block at a time and hands bytes out one by one; writing
// gathers the bytes the UART hands over for a short while (at most
// kGatherNs of machine time, or a full block) so that a paced line costs a
// system call per millisecond instead of one per byte.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "platform/devices/line.h"

namespace pc::host {

class FdChannel {
  public:
    static constexpr size_t kBlock = 64 * 1024;
    static constexpr uint64_t kGatherNs = 1'000'000;  // 1 ms
    static constexpr size_t kGatherBytes = 16 * 1024;

    enum class State : uint8_t { open, eof, failed };

    FdChannel() = default;
    explicit FdChannel(int fd) { reset(fd); }
    ~FdChannel();
    FdChannel(const FdChannel&) = delete;
    FdChannel& operator=(const FdChannel&) = delete;

    // Takes ownership of fd (made non-blocking), closing the one held before.
    void reset(int fd);
    void close();
    int fd() const { return fd_; }
    bool is_open() const { return fd_ >= 0 && state_ == State::open; }
    State state() const { return state_; }
    int error() const { return errno_; }  // errno of the failure, 0 for a plain end of file

    // ---- input
    // Reads one block into the empty buffer (no-op when bytes are buffered;
    // called when poll reports the descriptor readable). Returns whether
    // bytes are buffered afterwards.
    bool fill();
    // Next buffered byte, or -1.
    int take() { return in_.pos < in_.len ? rx_[in_.pos++] : -1; }
    size_t buffered_input() const { return in_.len - in_.pos; }
    bool input_eof() const { return state_ != State::open && in_.pos == in_.len; }
    // The buffered bytes, for a reader that takes them itself.
    RxBuffer* input() { return &in_; }

    // ---- output
    // Queues bytes; false (nothing queued) when the buffer has no room. The
    // first byte of a gathering is stamped with `now` (0: read the machine time).
    bool queue(const uint8_t* p, size_t n, uint64_t now);
    // Adds a byte to a gathering under way that stays short of a full one,
    // or behind a blocked write while there is room (no clock, no write);
    // false: use queue().
    bool append(uint8_t b) {
        if (tx_len_ == 0 || tx_len_ + 1 >= (blocked_ ? kBlock + 1 : kGatherBytes)) return false;
        tx_[tx_len_++] = b;
        return true;
    }
    size_t queued() const { return tx_len_; }
    bool tx_room(size_t n) const { return kBlock - tx_len_ >= n; }
    // Writes what is queued once the gather time has passed or the block is
    // full (force: now). Returns false when the descriptor failed.
    bool flush(uint64_t now, bool force = false);
    // Writes when a full gathering is queued (no clock needed). A blocked
    // write waits for POLLOUT (fd_ready) instead: trying again for every byte
    // queued would cost a system call each while the peer is behind.
    bool flush_if_full() { return tx_len_ >= kGatherBytes && !blocked_ ? flush(0, true) : is_open(); }
    // When the gathered bytes are due to be written (UINT64_MAX: nothing queued).
    uint64_t flush_due() const;
    // Bytes are queued and the last write could not take them all.
    bool write_blocked() const { return tx_len_ > 0 && blocked_; }
    // Waits (host time, poll) until the queue is written or ms passed.
    bool flush_blocking(int ms);

  private:
    void fail(int err);
    ssize_t write_some(const uint8_t* p, size_t n);

    int fd_ = -1;
    State state_ = State::open;
    int errno_ = 0;
    bool is_socket_ = false;
    bool blocked_ = false;
    uint8_t rx_[kBlock];
    RxBuffer in_{rx_, 0, 0};
    uint8_t tx_[kBlock];
    size_t tx_len_ = 0;
    uint64_t tx_first_ns_ = 0;
};

}  // namespace pc::host
