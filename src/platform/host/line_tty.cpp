// tty device lines: a serial port (/dev/ttyS0, /dev/ttyUSB0) or any tty.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/host/line_backends.h"
#include "platform/host/line_open.h"
#include "platform/host/tty_settings.h"
#include "platform/host/uucp_lock.h"
#include "platform/pc.h"

namespace pc::host {

namespace {

// THRE comes back only while the kernel holds at most this many bytes: a
// resend request must not find kilobytes of stale data still on their way.
constexpr int kOutqLimit = 32;
constexpr uint64_t kModemPollNs = 1'000'000;  // modem lines are read at most once a millisecond
constexpr int kDrainMs = 5000;

void sleep_ms(int ms) { poll(nullptr, 0, ms); }

int64_t host_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

class TtyLine : public ChannelLine {
  public:
    TtyLine(int com, std::string device, const LineOptions& opt) : ChannelLine(com, std::move(device), opt) {
        counts_send_moves = false;   // a full output queue holds the next send back (blocked_until_)
        counts_modem_moves = false;  // the device's lines are read now and then, on the machine's time
    }

    // The UUCP lock of a device named by its path, before it is opened.
    bool lock_path(const std::string& path, std::string& error) {
        if (!line_locking() || lines_untouched() || opt_.handed) return true;
        if (uucp_.take(path, error)) return true;
        pc::note_line_busy();
        return false;
    }

    bool start(int fd, std::string& error) {
        if (!isatty(fd)) {
            close(fd);
            error = "not a terminal device";
            return false;
        }
        if (line_locking() && !lines_untouched() && !opt_.handed && flock(fd, LOCK_EX | LOCK_NB) != 0) {
            int e = errno;
            close(fd);
            error = e == EWOULDBLOCK ? "in use by another program (the line is locked); only one copy may use it"
                                     : std::string("cannot lock: ") + std::strerror(e);
            if (e == EWOULDBLOCK) pc::note_line_busy();
            return false;
        }
        termios t{};
        if (tcgetattr(fd, &t) != 0) {
            error = std::string("cannot read its settings: ") + std::strerror(errno);
            close(fd);
            return false;
        }
        format_ = termios_format(t);
        untouched_ = lines_untouched();
        if (opt_.bps && !untouched_) format_.bps = opt_.bps;  // a rate word (--speed) sets the device
        if (untouched_) {
            adopt(fd);
            return true;
        }
        // Raw bytes, no flow control of the kernel's own (the program watches
        // CTS itself), no hang-up on carrier loss (DCD is read as a modem line).
        cfmakeraw(&t);
        t.c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY);
        t.c_cflag |= CLOCAL | CREAD;
        t.c_cflag &= ~tcflag_t(CRTSCTS);
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
        apply_termios_format(t, format_);
        if (tcsetattr(fd, TCSANOW, &t) != 0) {
            error = std::string("cannot set raw mode: ") + std::strerror(errno);
            close(fd);
            return false;
        }
        adopt(fd);
        return true;
    }

    void set_format(const LineFormat& f) override {
        if (!connected_ || f == format_ || untouched_) return;
        format_ = f;
        ch_.flush_blocking(kDrainMs);  // bytes gathered so far leave in the old format
        termios t{};
        if (tcgetattr(ch_.fd(), &t) != 0) return;
        apply_termios_format(t, f);
        tcsetattr(ch_.fd(), TCSADRAIN, &t);
    }

    void set_modem_out(bool dtr, bool rts) override {
        dtr_ = dtr;
        rts_ = rts;
        if (!connected_ || untouched_ || opt_.handed) return;
        int dtr_bit = TIOCM_DTR, rts_bit = TIOCM_RTS;
        ioctl(ch_.fd(), dtr ? TIOCMBIS : TIOCMBIC, &dtr_bit);  // fails harmlessly on a pty
        ioctl(ch_.fd(), rts ? TIOCMBIS : TIOCMBIC, &rts_bit);
    }

    void set_break(bool on) override {
        if (on == break_ || !connected_ || untouched_) return;
        break_ = on;
        ioctl(ch_.fd(), on ? TIOCSBRK : TIOCCBRK);
    }

    ModemIn modem_in(uint64_t now) override {
        if (!connected_) return ModemIn{false, false, false, false};
        if (!no_lines_ && (!have_lines_ || now - lines_at_ >= kModemPollNs || now < lines_at_)) {
            lines_at_ = now;
            have_lines_ = true;
            int bits = 0;
            if (ioctl(ch_.fd(), TIOCMGET, &bits) == 0) {
                lines_ = ModemIn{bool(bits & TIOCM_CTS), bool(bits & TIOCM_DSR), bool(bits & TIOCM_RI),
                                 bool(bits & TIOCM_CD)};
            } else {
                lines_ = ModemIn{};  // no modem lines (a pty): all up
                no_lines_ = errno == ENOTTY || errno == EINVAL;  // and never will have
            }
        }
        ModemIn m = lines_;
        if (opt_.clocal) m.dcd = true;
        return m;
    }

    bool send(uint8_t byte, uint64_t now) override {
        if (blocked_until_) {
            if (clock(now) < blocked_until_) return false;
            blocked_until_ = 0;
        }
        size_t before = ch_.queued();
        bool ok = ChannelLine::send(byte, now);
        if (ok && ch_.queued() <= before) check_outq(now);
        return ok;
    }

    uint64_t next_event_ns() override {
        uint64_t t = ChannelLine::next_event_ns();
        return blocked_until_ && blocked_until_ < t ? blocked_until_ : t;
    }

    void service(uint64_t now) override {
        size_t before = ch_.queued();
        ChannelLine::service(now);
        after_flush(before, now);
    }

    void flush(uint64_t now) override {
        size_t before = ch_.queued();
        ChannelLine::flush(now);
        after_flush(before, now);
    }

    void fd_ready(uint64_t now) override {
        size_t before = ch_.queued();
        ChannelLine::fd_ready(now);
        after_flush(before, now);
    }

    void drain() override {
        if (!connected_) return;
        ch_.flush_blocking(kDrainMs);
        // Wait for the kernel's queue itself, bounded. No tcdrain (a pty's
        // returns at once) and never tcflush (it would discard what the other
        // side has not read yet, such as the last acknowledgement).
        int64_t end = host_ms() + kDrainMs;
        int n = 0;
        while (ioctl(ch_.fd(), TIOCOUTQ, &n) == 0 && n > 0 && host_ms() < end) sleep_ms(5);
    }

  private:
    // The machine time, read here when the caller did not need it (0).
    static uint64_t clock(uint64_t now) { return now ? now : pc::now_ns(); }

    void after_flush(size_t queued_before, uint64_t now) {
        if ((queued_before > 0 && ch_.queued() < queued_before) || (blocked_until_ && now >= blocked_until_))
            check_outq(now);
    }

    void check_outq(uint64_t now) {
        int n = 0;
        if (!connected_ || ioctl(ch_.fd(), TIOCOUTQ, &n) != 0 || n <= kOutqLimit) {
            blocked_until_ = 0;
            return;
        }
        // Ask again when the kernel should have sent the excess.
        blocked_until_ = clock(now) + uint64_t(n - kOutqLimit / 2) * char_time_ns(format_);
    }

    UucpLock uucp_;
    uint64_t blocked_until_ = 0;
    bool untouched_ = false;  // settings and modem lines belong to another program
    ModemIn lines_;
    uint64_t lines_at_ = 0;
    bool have_lines_ = false;
    bool no_lines_ = false;
};

}  // namespace

std::unique_ptr<LineBackend> make_tty_line_fd(int com, int fd, const std::string& label, const LineOptions& opt,
                                              std::string& error) {
    auto line = std::make_unique<TtyLine>(com, label, opt);
    if (!line->start(fd, error)) return nullptr;
    return line;
}

std::unique_ptr<LineBackend> make_tty_line(int com, const std::string& path, const LineOptions& opt,
                                           std::string& error) {
    auto line = std::make_unique<TtyLine>(com, path, opt);
    if (!line->lock_path(path, error)) return nullptr;
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        int e = errno;
        error = std::strerror(e);
        if (e == EACCES || e == EPERM)
            error +=
                " (serial devices belong to the dialout group: sudo usermod -aG dialout $USER, then log in "
                "again)";
        return nullptr;
    }
    if (!line->start(fd, error)) return nullptr;
    return line;
}

}  // namespace pc::host
