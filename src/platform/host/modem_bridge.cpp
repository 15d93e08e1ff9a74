#include "platform/host/modem_bridge.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/host/tty_settings.h"

namespace pc::host {

namespace {
// Each direction runs up to kLeadNs of line time ahead of the wire, and a
// direction held by its pace wakes once kBatchNs of that lead has drained:
// a late wake-up of up to kLeadNs - kBatchNs still finds the wire fed.
constexpr uint64_t kLeadNs = 16'000'000;
constexpr uint64_t kBatchNs = 6'000'000;
// The line refused a byte and gave no time of its own to ask again.
constexpr uint64_t kRetryNs = 5'000'000;
// With hardware flow control, CTS is looked at again this often while it
// holds bytes back.
constexpr uint64_t kCtsLookNs = 5'000'000;
// Rounds of reading and sending in one service, so a fast unpaced pair of
// peers cannot keep the machine in here.
constexpr int kRounds = 16;

// A speed the program sets is noticed at the next look: every service, and
// while nothing moves at the first timer tick this long after the last look
// (the machine wakes for the tick anyway).
constexpr uint64_t kFormatLookNs = 40'000'000;

constexpr uint32_t kMasterTag = 0;
constexpr uint32_t kLineTag = 1;

uint32_t epoll_events_of(short poll_events) {
    uint32_t e = 0;
    if (poll_events & 0x001) e |= uint32_t(EPOLLIN);   // POLLIN
    if (poll_events & 0x004) e |= uint32_t(EPOLLOUT);  // POLLOUT
    if (poll_events & 0x002) e |= uint32_t(EPOLLPRI);  // POLLPRI
    return e;
}

uint64_t minus(uint64_t t, uint64_t d) { return t > d ? t - d : 0; }

// The time of the first timer tick at or after t.
uint64_t next_tick_after(uint64_t t) {
    uint64_t k = uint64_t(double(t) * pc::kTickHz / 1e9);
    while (pc::tick_time_ns(k) < t) ++k;
    return pc::tick_time_ns(k);
}
}  // namespace

void ModemBridge::Queue::compact() {
    if (pos == 0) return;
    std::memmove(b.data(), b.data() + pos, len - pos);
    len -= pos;
    pos = 0;
}

ModemBridge::~ModemBridge() {
    pc::remove_device(this);
    close_all();
}

void ModemBridge::close_all() {
    if (epoll_ >= 0) close(epoll_);
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
    epoll_ = slave_ = master_ = -1;
}

bool ModemBridge::start(pc::LineBackend* line, std::string& error) {
    if (master_ >= 0) {
        error = "the modem bridge is running already";
        return false;
    }
    if (!line) {
        error = "no line for the modem";
        return false;
    }
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
        error = std::string("cannot create a pty for the modem: ") + std::strerror(errno);
        close_all();
        return false;
    }
    char name[PATH_MAX] = {};
    if (ptsname_r(master_, name, sizeof name) != 0) {
        error = std::string("cannot name the modem's pty: ") + std::strerror(errno);
        close_all();
        return false;
    }
    int fl = fcntl(master_, F_GETFL);
    fcntl(master_, F_SETFL, fl | O_NONBLOCK);
    slave_ = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    termios t{};
    if (slave_ < 0 || epoll_ < 0 || tcgetattr(slave_, &t) != 0) {
        error = std::string("cannot set up the modem's pty: ") + std::strerror(errno);
        close_all();
        return false;
    }
    line_ = line;
    line_format_ = line_->current_format();
    // Raw at the line's format: a plain program reading its modem sees the
    // bytes as they are, and a speed query tells the line's speed.
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    LineFormat shown = line_format_;
    if (shown.bps == 0) shown.bps = 9600;
    apply_termios_format(t, shown);
    tcsetattr(slave_, TCSANOW, &t);
    if (tcgetattr(slave_, &t) == 0) pty_format_ = termios_format(t);
    char_ns_ = char_time_ns(line_format_);
    path_ = name;
    // The modem is there: DTR and RTS up, as a serial port raises them when opened.
    send_modem_out(true);
    paused_ = false;
    kick_ = true;
    sync_waits();
    pc::reschedule();
    return true;
}

void ModemBridge::pause() {
    if (paused_ || !line_) return;
    paused_ = true;
    // What the line already holds from the program leaves before the UART takes over.
    line_->flush(pc::now_ns());
    pc::reschedule();
}

void ModemBridge::resume() {
    if (!paused_ || !line_) return;
    paused_ = false;
    if (line_->current_format() != line_format_) {
        line_->set_format(line_format_);
        line_format_ = line_->current_format();
        char_ns_ = char_time_ns(line_format_);
    }
    send_modem_out(true);
    out_pace_ = {};
    in_pace_ = {};
    line_refused_ = false;
    kick_ = true;
    sync_waits();
    pc::reschedule();
}

bool ModemBridge::drain(int ms) {
    if (!line_ || paused_) return false;
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    auto waited_ms = [&] {
        timespec t{};
        clock_gettime(CLOCK_MONOTONIC, &t);
        return (t.tv_sec - start.tv_sec) * 1000 + (t.tv_nsec - start.tv_nsec) / 1'000'000;
    };
    for (;;) {
        // poll, not FIONREAD: it also waits for bytes still on their way
        // through the pty's buffers.
        pollfd p{master_, POLLIN, 0};
        bool pending = poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
        if (out_.size() == 0 && !pending) {
            line_->flush(pc::now_ns());
            return true;
        }
        if (waited_ms() >= ms) return false;
        kick_ = true;
        pc::reschedule();
        pc::cpu_loop(250);  // 1 ms of machine time
    }
}

// ---------------------------------------------------------------- pacing

bool ModemBridge::paced() const { return line_->wants_pacing() && pc::line_pacing(); }

bool ModemBridge::may_go(Pace& p, uint64_t now) const {
    p.held = paced() && p.free_at > now + kLeadNs;
    return !p.held;
}

void ModemBridge::went(Pace& p, uint64_t now) const {
    if (paced()) p.free_at = std::max(p.free_at, now) + char_ns_;
}

// ---------------------------------------------------------------- format

// A pty keeps only the speed and the stop bits of what a program sets: it
// always reads as 8 data bits without parity. Those two go to the line; its
// data bits and parity stay as they are.
void ModemBridge::follow_format() {
    // Read through the master: the pty's settings, even after a program hung
    // up the modem (vhangup) and with it the bridge's own descriptor of it.
    termios t{};
    if (tcgetattr(master_, &t) != 0) return;
    // Hardware flow control, as the program asks for it on its modem.
    hw_flow_ = (t.c_cflag & CRTSCTS) != 0;
    LineFormat seen = termios_format(t);
    if (seen.bps == pty_format_.bps && seen.stop_bits == pty_format_.stop_bits) return;
    pty_format_ = seen;
    // Speed 0 hangs up, as on a serial port: DTR and RTS drop until a speed is set.
    hung_up_ = seen.bps == 0;
    if (hung_up_) return;
    LineFormat f = line_format_;
    f.bps = seen.bps;
    f.stop_bits = seen.stop_bits;
    apply_to_line(f);
}

// DTR up unless hung up; RTS too, and with hardware flow control only while
// the program takes what the line brings (not while half the bridge's
// buffer waits for it).
void ModemBridge::send_modem_out(bool always) {
    bool dtr = !hung_up_, rts = dtr && !(hw_flow_ && master_blocked_ && in_.size() >= kBuf / 2);
    if (!always && dtr == dtr_ && rts == rts_) return;
    dtr_ = dtr;
    rts_ = rts;
    line_->set_modem_out(dtr, rts);
}

void ModemBridge::apply_to_line(const LineFormat& f) {
    line_->set_format(f);
    // A line that keeps a format of its own is paced at that one.
    line_format_ = line_->current_format();
    char_ns_ = char_time_ns(line_format_);
}

// ---------------------------------------------------------------- moving bytes

void ModemBridge::to_line(uint64_t now, bool readable) {
    line_refused_ = false;
    cts_held_ = false;
    for (int round = 0; round < kRounds; ++round) {
        if (readable && out_.size() == 0) {
            out_.pos = out_.len = 0;
            ssize_t n = read(master_, out_.b.data(), kBuf);
            if (n > 0) out_.len = size_t(n);
            // A short read took what there was; the descriptor tells when more comes.
            if (n < ssize_t(kBuf)) readable = false;
        }
        if (out_.size() > 0 && hw_flow_ && !line_->modem_in(now).cts) {
            cts_held_ = true;
            return;
        }
        while (out_.size() > 0 && may_go(out_pace_, now)) {
            if (!line_->send(out_.b[out_.pos], now)) {
                line_refused_ = true;
                retry_at_ = now + kRetryNs;
                return;
            }
            ++out_.pos;
            went(out_pace_, now);
        }
        if (out_.size() > 0 || !readable) return;
    }
}

void ModemBridge::to_program(uint64_t now) {
    for (int round = 0; round < kRounds; ++round) {
        bool moved = false;
        if (in_.room() == 0) in_.compact();
        while (in_.room() > 0 && may_go(in_pace_, now)) {
            int v = line_->receive(now);
            if (v == kRxNone) break;
            // A break reads as a zero byte, as on a raw serial port.
            in_.b[in_.len++] = v == kRxBreak ? 0 : uint8_t(v);
            went(in_pace_, now);
            moved = true;
        }
        if (in_.size() > 0) {
            ssize_t n = write(master_, in_.b.data() + in_.pos, in_.size());
            if (n > 0) {
                in_.pos += size_t(n);
                moved = true;
            }
            master_blocked_ = in_.size() > 0;
            if (!master_blocked_) in_.pos = in_.len = 0;
        } else {
            master_blocked_ = false;
        }
        if (!moved || master_blocked_) return;
    }
}

// ---------------------------------------------------------------- Device

uint64_t ModemBridge::next_event_ns() {
    if (!line_ || paused_) return UINT64_MAX;
    if (kick_) return 0;
    uint64_t t = line_->next_event_ns();
    if (out_.size() > 0 && out_pace_.held) t = std::min(t, minus(out_pace_.free_at, kLeadNs - kBatchNs));
    if (in_pace_.held) t = std::min(t, minus(in_pace_.free_at, kLeadNs - kBatchNs));
    if (line_refused_) t = std::min(t, retry_at_);
    if (cts_held_) t = std::min(t, cts_look_at_);
    return std::min(t, look_at_);
}

void ModemBridge::service(uint64_t now) {
    if (!line_ || paused_) return;
    bool master_ready = kick_, line_ready = false;
    kick_ = false;
    epoll_event ev[2];
    int n = epoll_wait(epoll_, ev, 2, 0);
    for (int i = 0; i < n; ++i) {
        if (ev[i].data.u32 == kMasterTag) master_ready = master_ready || (ev[i].events & (EPOLLIN | EPOLLHUP));
        if (ev[i].data.u32 == kLineTag) line_ready = true;
    }
    // Bytes the program writes after changing its speed go at the new one.
    follow_format();
    look_at_ = next_tick_after(now + kFormatLookNs);
    if (line_ready) line_->fd_ready(now);
    if (line_->next_event_ns() <= now) line_->service(now);
    size_t waiting = out_.size();
    to_line(now, master_ready);
    // One write for what this look handed to the line, not one per gathering.
    if (out_.size() != waiting || line_refused_) line_->flush(now);
    to_program(now);
    send_modem_out(false);
    if (cts_held_) cts_look_at_ = now + kCtsLookNs;
    sync_waits();
}

int ModemBridge::wait_fd() { return !line_ || paused_ ? -1 : epoll_; }

short ModemBridge::wait_events() { return master_events_ || line_events_ ? 0x001 : 0; }

// The epoll set follows what each side waits for. A descriptor with nothing
// to wait for leaves the set, so that a hang-up it reports cannot wake the
// machine again and again.
void ModemBridge::sync_waits() {
    uint32_t mev = (out_.size() == 0 ? uint32_t(EPOLLIN) : 0u) | (master_blocked_ ? uint32_t(EPOLLOUT) : 0u);
    if (mev != master_events_) {
        epoll_event e{};
        e.events = mev;
        e.data.u32 = kMasterTag;
        int op = mev == 0 ? EPOLL_CTL_DEL : master_events_ == 0 ? EPOLL_CTL_ADD : EPOLL_CTL_MOD;
        epoll_ctl(epoll_, op, master_, &e);
        master_events_ = mev;
    }
    int lfd = line_->wait_fd();
    uint32_t lev = lfd >= 0 ? epoll_events_of(line_->wait_events()) : 0;
    if (lev == 0) lfd = -1;
    if (line_fd_ >= 0 && line_fd_ != lfd) epoll_ctl(epoll_, EPOLL_CTL_DEL, line_fd_, nullptr);
    if (lfd >= 0) {
        // Always set again: the line may have closed its descriptor and got
        // another with the same number since the last look.
        epoll_event e{};
        e.events = lev;
        e.data.u32 = kLineTag;
        if (epoll_ctl(epoll_, EPOLL_CTL_MOD, lfd, &e) != 0 && errno == ENOENT)
            epoll_ctl(epoll_, EPOLL_CTL_ADD, lfd, &e);
    }
    line_fd_ = lfd;
    line_events_ = lev;
}

}  // namespace pc::host
