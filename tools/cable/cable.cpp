/*
 * Runs the simulated cable as a single-threaded poll loop between two line ends. What end i sends
 * is read into dirs_[i], crosses at the paced rate in step_wires, and is written out to end 1 - i.
 * Each round services the ends, moves the bytes that are due, hands them over and then sleeps
 * until a descriptor is ready or the next timer falls due. A cut, by time or by byte count, is
 * shared by both directions and is not undone. setup has to succeed before the loop, which polls
 * the signal descriptor made there.
 */
#include "cable/cable.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cable/clock.h"

namespace cable {

namespace {

// Waking for every byte would cost CPU for nothing (a wake-up is the main
// cost); bytes arrive in small groups up to 2 ms late, and the schedule
// keeps the long-run rate exact.
constexpr int64_t min_sleep = 2 * ms;
constexpr size_t read_chunk = 4096;

const char* end_name(int i) { return i == 0 ? "A" : "B"; }

}  // namespace

Cable::Cable(const Options& options) : options_(options) {
    const Options& o = options_;
    ends_[0] = std::make_unique<LineEnd>('A', o.a, o.bps);
    ends_[1] = std::make_unique<LineEnd>('B', o.b, o.bps);
    // The order matters: index i stands both for an end and for the direction it sends on, and the
    // rest of the code uses 1 - i for the opposite side.
    dirs_[0] = std::make_unique<Direction>("A>B", o.buffer, o.bps, o.bits_per_byte, o.faults_ab, o.seed, 0);
    dirs_[1] = std::make_unique<Direction>("B>A", o.buffer, o.bps, o.bits_per_byte, o.faults_ba, o.seed, 1);
}

bool Cable::setup(std::string& error) {
    // With SIGPIPE ignored, a write to a peer that has gone returns an error instead of ending the
    // process.
    signal(SIGPIPE, SIG_IGN);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    // The signals must be blocked to be read from the descriptor; otherwise their default action
    // would end the process before the report is printed.
    sigprocmask(SIG_BLOCK, &set, nullptr);
    signal_fd_ = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (signal_fd_ < 0) {
        error = std::string("signalfd: ") + std::strerror(errno);
        return false;
    }
    if (!options_.capture.empty() && !capture_.open(options_.capture, error)) return false;
    for (auto& end : ends_)
        if (!end->open(error)) return false;
    // The lines are announced last, when both ends are open, so a program that reads the names can
    // open them at once.
    return publish_lines(error);
}

bool Cable::publish_lines(std::string& error) {
    std::string text = "A=" + ends_[0]->peer_line() + "\nB=" + ends_[1]->peer_line() + "\n";
    if (!options_.paths_file.empty()) {
        // Written aside and renamed, so a script that waits for the file never
        // reads half of it; and before stdout, so a reader of stdout finds it.
        std::string tmp = options_.paths_file + ".tmp";
        std::FILE* f = std::fopen(tmp.c_str(), "w");
        // fclose is checked as well as fputs, because buffered text may reach the disk only then
        // and a full disk would show up there.
        bool ok = f && std::fputs(text.c_str(), f) >= 0;
        if (f && std::fclose(f) != 0) ok = false;
        if (!ok || std::rename(tmp.c_str(), options_.paths_file.c_str()) != 0) {
            error = "cannot write " + options_.paths_file + ": " + std::strerror(errno);
            return false;
        }
    }
    std::fputs(text.c_str(), stdout);
    // Stdout is fully buffered on a pipe, so without the flush a script waiting for the two names
    // would get nothing while the loop runs.
    std::fflush(stdout);
    return true;
}

bool Cable::receiver_accepting(int i) const {
    // Bytes wait for a receiver that has not attached yet, so the programs may
    // start in any order; for one that has gone they are lost.
    const LineEnd& to = *ends_[1 - i];
    return (to.state() == EndState::waiting || to.state() == EndState::up) && !to.peer_leaving();
}

bool Cable::wants_read(int i) const {
    const Direction& d = *dirs_[i];
    if (d.is_cut()) return true;  // read and discard, so the program is never blocked
    // Read only once a useful amount of room is free, not for every byte.
    size_t threshold = std::clamp<size_t>(d.tx().capacity() / 4, 1, 64);
    // The threshold is a quarter of the capacity, held between 1 and 64: a buffer of 16 waits for
    // 4 free bytes, one of 4096 for 64. The lower bound keeps a full buffer of 2 or 3 bytes from
    // asking for reads it has no room for.
    return d.tx().room() >= threshold;
}

// Only the first call acts, so the capture names the first cause. Without hangup mode the ends
// stay up, and what their programs send is read and discarded.
void Cable::cut(int64_t now, const char* why) {
    if (cut_) return;
    cut_ = true;
    for (auto& d : dirs_) d->cut();
    capture_.event(elapsed(now), std::string("cut ") + why);
    if (options_.cut_mode == CutMode::hangup)
        for (auto& end : ends_) end->hang_up(now);
}

void Cable::step_wires(int64_t now) {
    for (int i = 0; i < 2 && !cut_; ++i) {
        Direction& d = *dirs_[i];
        uint64_t dir_limit = i == 0 ? options_.cut_after_ab : options_.cut_after_ba;
        // Each limit is reduced by no more than itself, since the values are unsigned and would
        // wrap. With 1000 allowed in total and 990 crossed, 10 are left; if this direction has 5
        // left of its own, the budget is 5.
        uint64_t budget = std::min(options_.cut_after - std::min(options_.cut_after, crossed_total_),
                                   dir_limit - std::min(dir_limit, d.counters.crossed));
        scratch_.clear();
        crossed_total_ += d.advance(now, receiver_accepting(i), budget, scratch_);
        if (!scratch_.empty()) capture_.bytes(elapsed(now), d.name().c_str(), "rx", scratch_);
        // If A>B reaches a limit, the loop condition ends the round before B>A moves another byte.
        if (crossed_total_ >= options_.cut_after || d.counters.crossed >= dir_limit) cut(now, "after bytes");
    }
}

void Cable::read_from(int i, int64_t now) {
    LineEnd& end = *ends_[i];
    Direction& d = *dirs_[i];
    uint8_t buf[read_chunk];
    bool discard = end.state() == EndState::closing || d.is_cut();
    // Reading no more than the free room means the direction can take all of it; the rest waits in
    // the line and holds the sender back.
    size_t want = discard ? sizeof buf : std::min(d.tx().room(), sizeof buf);
    size_t n = end.read(buf, want);
    if (n != 0) {
        std::span<const uint8_t> bytes(buf, n);
        capture_.bytes(elapsed(now), d.name().c_str(), "tx", bytes);
        if (discard)
            d.discard_input(n);
        else
            d.take(bytes, now);
    }
    // A short read means the program had nothing more waiting.
    if (n < want) d.caught_up(now);
}

void Cable::write_to(int i, int64_t now) {
    LineEnd& end = *ends_[i];
    Direction& d = *dirs_[1 - i];
    // front() gives only the contiguous part of the ring, so a queue that wraps round needs a
    // second write. The loop stops when the end takes nothing, and the rest waits for POLLOUT.
    while (!d.rx().empty()) {
        size_t n = end.write(d.rx().front(), now);
        if (n == 0) break;
        d.delivered(n);
    }
}

void Cable::serve_end(int i, short revents, int64_t now) {
    LineEnd& end = *ends_[i];
    EndState before = end.state();
    end.on_poll(revents, now);
    // An event on an end that was still waiting is about the connection, not data, so its bytes
    // are left for the next round.
    if (before == EndState::waiting || end.state() == EndState::closed) return;
    bool closing = end.state() == EndState::closing;
    // Hangup and error count as readable because the last bytes may still be there. A closing end
    // is read even when the buffer has no room, as its input is discarded.
    if ((revents & (POLLIN | POLLHUP | POLLERR)) && (closing || wants_read(i))) read_from(i, now);
    if (end.peer_leaving()) dirs_[1 - i]->discard_rx();
    if (revents & POLLOUT) write_to(i, now);
}

// Over TCP the connection is the carrier: when one program goes away (its
// DTR drops), the other end's carrier goes too, once what the first one
// sent has been handed over. A pty has no modem lines to carry this.
void Cable::follow_carrier(int64_t now) {
    if (cut_) return;
    for (int i = 0; i < 2; ++i) {
        LineEnd& left = *ends_[i];
        LineEnd& other = *ends_[1 - i];
        if (left.finished() && left.was_up() && dirs_[i]->drained() && other.is_tcp() &&
            other.state() == EndState::up) {
            capture_.event(elapsed(now), std::string(end_name(1 - i)) + " carrier lost, " + end_name(i) + " left");
            other.hang_up(now);
        }
    }
}

void Cable::note_states(int64_t now) {
    for (int i = 0; i < 2; ++i) {
        EndState s = ends_[i]->state();
        // The log starts from the waiting state, so that one is not reported until an end returns
        // to it.
        if (s == logged_state_[i]) continue;
        logged_state_[i] = s;
        capture_.event(elapsed(now), std::string(end_name(i)) + " " + state_name(s));
    }
}

int64_t Cable::poll_timeout_ns(int64_t now) const {
    int64_t at = never;
    for (int i = 0; i < 2; ++i) {
        int64_t due = dirs_[i]->next_due(receiver_accepting(i));
        // Overdue bytes give no sleep, bytes due in 0.3 ms are left for 2 ms, and those due in 5
        // ms get the full 5. The timers of the ends and the time limits are not rounded up this
        // way.
        if (due != never) at = std::min(at, due <= now ? now : std::max(due, now + min_sleep));
        at = std::min(at, ends_[i]->next_timer());
    }
    if (options_.max_seconds > 0) at = std::min(at, start_ + static_cast<int64_t>(options_.max_seconds * 1e9));
    if (options_.cut_at_seconds > 0 && !cut_)
        at = std::min(at, start_ + static_cast<int64_t>(options_.cut_at_seconds * 1e9));
    if (at == never) return -1;
    // A moment already past must give 0, because run takes a negative value as no timeout at all.
    return std::max<int64_t>(0, at - now);
}

int Cable::run() {
    start_ = mono_ns();
    std::string error;
    if (!setup(error)) {
        std::fprintf(stderr, "cable_sim: %s\n", error.c_str());
        return 1;
    }
    const char* reason = nullptr;
    int64_t now = start_;
    while (!reason) {
        now = mono_ns();
        if (options_.max_seconds > 0 && now - start_ >= static_cast<int64_t>(options_.max_seconds * 1e9)) {
            reason = "max-seconds";
            break;
        }
        if (options_.cut_at_seconds > 0 && now - start_ >= static_cast<int64_t>(options_.cut_at_seconds * 1e9))
            cut(now, "at time");
        for (auto& end : ends_) end->service(now);
        note_states(now);
        step_wires(now);
        for (int i = 0; i < 2; ++i) {
            if (ends_[i]->peer_leaving()) dirs_[1 - i]->discard_rx();
            // Hand over what arrived right away; poll for room only when the write would block.
            if (!dirs_[1 - i]->rx().empty()) write_to(i, now);
            // The end is told what is still undelivered after the write above, before
            // follow_carrier and the closing test look at its state.
            ends_[i]->set_rx_pending(!dirs_[1 - i]->rx().empty());
        }
        follow_carrier(now);
        note_states(now);
        if (!options_.stay && ends_[0]->finished() && ends_[1]->finished()) {
            reason = cut_ ? "cut" : "closed";
            break;
        }

        pollfd fds[3] = {{signal_fd_, POLLIN, 0}, {}, {}};
        int slot[2] = {-1, -1};
        nfds_t count = 1;
        for (int i = 0; i < 2; ++i) {
            // An end with nothing to poll takes no entry, so B may sit at index 1 or 2; slot
            // remembers where, and -1 means it was left out.
            if (ends_[i]->poll_request(fds[count], wants_read(i), !dirs_[1 - i]->rx().empty()))
                slot[i] = static_cast<int>(count++);
        }
        int64_t wait = poll_timeout_ns(now);
        timespec ts{wait / seconds, wait % seconds};
        if (ppoll(fds, count, wait < 0 ? nullptr : &ts, nullptr) < 0 && errno != EINTR) {
            std::fprintf(stderr, "cable_sim: poll: %s\n", std::strerror(errno));
            reason = "error";
            break;
        }
        if (fds[0].revents & POLLIN) {
            signalfd_siginfo info{};
            if (::read(signal_fd_, &info, sizeof info) > 0) {
                reason = "signal";
                break;
            }
        }
        // The sleep may have been long, so the time is taken again before the bytes just received
        // are stamped with it.
        now = mono_ns();
        for (int i = 0; i < 2; ++i)
            if (slot[i] >= 0 && fds[slot[i]].revents) serve_end(i, fds[slot[i]].revents, now);
    }
    report(reason, mono_ns());
    // A signal, a cut and the time limit all count as a normal end; only a failed poll gives 1
    // here.
    return std::strcmp(reason, "error") == 0 ? 1 : 0;
}

void Cable::report(const char* reason, int64_t now) {
    for (auto& d : dirs_) {
        // finish() comes before the counters are printed, so that they are read in their final
        // state.
        d->finish();
        const DirectionCounters& c = d->counters;
        std::printf(
            "%s read=%llu crossed=%llu delivered=%llu bits_flipped=%llu dropped=%llu noise_bytes=%llu "
            "lost=%llu\n",
            d->name().c_str(), static_cast<unsigned long long>(c.read), static_cast<unsigned long long>(c.crossed),
            static_cast<unsigned long long>(c.delivered), static_cast<unsigned long long>(c.bits_flipped),
            static_cast<unsigned long long>(c.dropped), static_cast<unsigned long long>(c.noise_bytes),
            static_cast<unsigned long long>(c.lost));
    }
    std::printf("end=%s seconds=%.3f seed=%llu\n", reason, static_cast<double>(elapsed(now)) / 1e9,
                static_cast<unsigned long long>(options_.seed));
    std::fflush(stdout);
    capture_.event(elapsed(now), std::string("end ") + reason);
    capture_.close();
}

}  // namespace cable
