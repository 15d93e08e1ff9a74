/*
 * Carries bytes both ways over the non-blocking pty master. Between attach and detach the object
 * is registered with the machine: wait_fd and wait_events say what to wait for, and service writes
 * queued keys, then reads. The descriptor is only borrowed, so detach comes before its owner
 * closes it.
 */
#include "session/child_terminal.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace session {

namespace {
constexpr size_t kReadChunk = 65536;
constexpr int kChunksPerService = 4;  // then the machine gets its turn again
}  // namespace

void ChildTerminal::attach(int master, OutputSink sink) {
    fd_ = master;
    sink_ = sink;
    paused_ = hung_up_ = false;
    to_child_.clear();
    pc::add_device(this);
}

void ChildTerminal::detach() {
    pc::remove_device(this);
    fd_ = -1;
    to_child_.clear();
}

void ChildTerminal::set_paused(bool paused) {
    paused_ = paused;
    pc::reschedule();
}

// A chunk is queued whole or not at all: with 65530 bytes waiting, 6 more fit and 7 are dropped.
// The result is true in both cases.
bool ChildTerminal::send(const uint8_t* bytes, size_t n) {
    if (fd_ < 0 || paused_) return false;
    if (to_child_.size() + n <= kMaxQueuedKeys) to_child_.append(reinterpret_cast<const char*>(bytes), n);
    write_some();
    return true;
}

// After a hang-up poll would report the descriptor at once each time, so with nothing left to
// write it is withheld.
int ChildTerminal::wait_fd() { return fd_ >= 0 && !paused_ && !(hung_up_ && to_child_.empty()) ? fd_ : -1; }

short ChildTerminal::wait_events() {
    short ev = hung_up_ ? 0 : POLLIN;
    if (!to_child_.empty()) ev = short(ev | POLLOUT);
    return ev;
}

void ChildTerminal::service(uint64_t) {
    if (fd_ < 0 || paused_) return;
    write_some();
    for (int i = 0; i < kChunksPerService && read_some(); ++i) {}
}

// True only when the buffer was filled, so more may be waiting. The sink may call send from in
// here, as the emulator's replies do.
bool ChildTerminal::read_some() {
    if (hung_up_) return false;
    char buf[kReadChunk];
    ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n > 0) {
        if (sink_) sink_(buf, size_t(n));
        pc::note_activity();
        return size_t(n) == sizeof buf;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return false;
    hung_up_ = true;  // EIO: no process holds the child's side any more
    to_child_.clear();
    pc::reschedule();
    return false;
}

// A partial write removes just what was accepted. EAGAIN keeps the rest for POLLOUT; other errors
// except EINTR discard the queue.
void ChildTerminal::write_some() {
    while (!to_child_.empty()) {
        ssize_t n = ::write(fd_, to_child_.data(), to_child_.size());
        if (n > 0) {
            to_child_.erase(0, size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) to_child_.clear();
        return;
    }
}

void ChildTerminal::drain() {
    if (fd_ < 0) return;
    // Bounded: a child that is gone writes no more.
    for (int i = 0; i < 1024 && read_some(); ++i) {}
    read_some();
}

}  // namespace session
