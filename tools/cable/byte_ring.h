// Fixed-capacity byte queue: the small buffers on each side of the simulated wire.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace cable {

class ByteRing {
  public:
    explicit ByteRing(size_t capacity) : buf_(capacity) {}

    size_t capacity() const { return buf_.size(); }
    size_t size() const { return size_; }
    size_t room() const { return buf_.size() - size_; }
    bool empty() const { return size_ == 0; }
    bool full() const { return size_ == buf_.size(); }

    // Appends as much of `bytes` as fits; returns how many were taken.
    size_t push(std::span<const uint8_t> bytes) {
        size_t n = 0;
        while (n < bytes.size() && !full()) {
            buf_[(head_ + size_) % buf_.size()] = bytes[n++];
            ++size_;
        }
        return n;
    }

    uint8_t pop() {
        uint8_t b = buf_[head_];
        head_ = (head_ + 1) % buf_.size();
        --size_;
        return b;
    }

    // The longest contiguous run at the front, for a single write().
    std::span<const uint8_t> front() const {
        size_t run = size_ < buf_.size() - head_ ? size_ : buf_.size() - head_;
        return {buf_.data() + head_, run};
    }

    void discard(size_t n) {
        if (n > size_) n = size_;
        head_ = (head_ + n) % buf_.size();
        size_ -= n;
    }

    void clear() { discard(size_); }

  private:
    std::vector<uint8_t> buf_;
    size_t head_ = 0;
    size_t size_ = 0;
};

}  // namespace cable
