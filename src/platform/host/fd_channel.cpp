/*
 * Moves bytes between one non-blocking descriptor and two fixed buffers. Input comes in by whole
 * blocks through fill(); output collects in tx_ through queue() and leaves in flush() once it is
 * due, full or forced. End of file and errors go through fail(), which discards queued output but
 * leaves bytes already read to be taken. reset() starts the channel afresh on another descriptor.
 */
#include "platform/host/fd_channel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/pc.h"

namespace pc::host {

namespace {
uint64_t host_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1'000'000;
}
}  // namespace

FdChannel::~FdChannel() { close(); }

void FdChannel::reset(int fd) {
    close();
    fd_ = fd;
    state_ = State::open;
    errno_ = 0;
    blocked_ = false;
    in_.pos = in_.len = 0;
    tx_len_ = 0;
    if (fd_ < 0) return;
    int fl = fcntl(fd_, F_GETFL);
    if (fl >= 0) fcntl(fd_, F_SETFL, fl | O_NONBLOCK);
    struct stat st {};
    is_socket_ = fstat(fd_, &st) == 0 && S_ISSOCK(st.st_mode);
}

// Leaves state_ and the input buffer alone, so bytes already read can still be taken afterwards.
void FdChannel::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    tx_len_ = 0;
}

// The first cause is kept: a later error cannot overwrite an end of file. The descriptor stays
// held until close() or reset().
void FdChannel::fail(int err) {
    if (state_ == State::open) {
        state_ = err ? State::failed : State::eof;
        errno_ = err;
    }
    tx_len_ = 0;  // a dead line takes no more; what was queued is gone with it
}

bool FdChannel::fill() {
    if (in_.pos < in_.len) return true;
    if (fd_ < 0 || state_ != State::open) return false;
    ssize_t n = ::read(fd_, rx_, sizeof rx_);
    if (n > 0) {
        in_.pos = 0;
        in_.len = size_t(n);
        return true;
    }
    if (n == 0) {
        fail(0);
    } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        fail(errno);
    }
    return false;
}

bool FdChannel::queue(const uint8_t* p, size_t n, uint64_t now) {
    if (!tx_room(n)) return false;
    if (tx_len_ == 0) tx_first_ns_ = now ? now : pc::now_ns();
    std::memcpy(tx_ + tx_len_, p, n);
    tx_len_ += n;
    return true;
}

uint64_t FdChannel::flush_due() const {
    if (tx_len_ == 0 || blocked_) return UINT64_MAX;  // a blocked write waits for POLLOUT instead
    if (tx_len_ >= kGatherBytes) return 0;
    return tx_first_ns_ + kGatherNs;
}

ssize_t FdChannel::write_some(const uint8_t* p, size_t n) {
    if (is_socket_) return ::send(fd_, p, n, MSG_NOSIGNAL | MSG_DONTWAIT);
    return ::write(fd_, p, n);
}

// A blocked queue has no due time, so only a forced call, as on POLLOUT, tries it again.
bool FdChannel::flush(uint64_t now, bool force) {
    if (tx_len_ == 0) return state_ == State::open;
    if (fd_ < 0 || state_ != State::open) {
        tx_len_ = 0;
        return false;
    }
    if (!force && now < flush_due()) return true;
    size_t done = 0;
    while (done < tx_len_) {
        ssize_t n = write_some(tx_ + done, tx_len_ - done);
        if (n > 0) {
            done += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        // A write that returns 0 sets no errno, so EIO is recorded for it.
        fail(n < 0 ? errno : EIO);
        return false;
    }
    // With 10000 bytes queued and 4096 taken, 5904 move to the front, blocked_ is set and the
    // gather time starts anew.
    blocked_ = done < tx_len_;
    if (done > 0) {
        std::memmove(tx_, tx_ + done, tx_len_ - done);
        tx_len_ -= done;
        if (tx_len_ > 0) tx_first_ns_ = now ? now : pc::now_ns();
    }
    return true;
}

bool FdChannel::flush_blocking(int ms) {
    uint64_t end = host_ms() + uint64_t(ms);
    while (tx_len_ > 0 && is_open()) {
        if (!flush(1, true)) return false;  // a time of its own: the machine may be gone at exit
        if (tx_len_ == 0) break;
        uint64_t t = host_ms();
        if (t >= end) return false;
        pollfd p{fd_, POLLOUT, 0};
        poll(&p, 1, int(end - t));
    }
    return tx_len_ == 0;
}

}  // namespace pc::host
