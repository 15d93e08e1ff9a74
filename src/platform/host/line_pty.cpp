// "pty": a pseudo-terminal for another program (or a DOS emulator's serial port).
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/host/line_backends.h"
#include "platform/host/tty_settings.h"

namespace pc::host {

namespace {
constexpr int kDrainMs = 2000;

int64_t host_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}
}  // namespace

PtyLine::PtyLine(int com, const LineOptions& opt) : ChannelLine(com, "pty", opt) {}

PtyLine::~PtyLine() {
    if (slave_fd_ >= 0) close(slave_fd_);
}

bool PtyLine::start(std::string& error) {
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        error = std::string("cannot create a pty: ") + std::strerror(errno);
        if (master >= 0) close(master);
        return false;
    }
    char name[PATH_MAX] = {};
    if (ptsname_r(master, name, sizeof name) != 0) {
        error = std::string("cannot name the pty: ") + std::strerror(errno);
        close(master);
        return false;
    }
    path_ = name;
    slave_fd_ = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave_fd_ >= 0) {
        // The far side starts raw at the line's speed, so that a plain program
        // reading it sees the bytes as they are.
        termios t{};
        if (tcgetattr(slave_fd_, &t) == 0) {
            cfmakeraw(&t);
            speed_t sp = speed_for_bps(format_.bps);
            cfsetispeed(&t, sp);
            cfsetospeed(&t, sp);
            tcsetattr(slave_fd_, TCSANOW, &t);
        }
    }
    device_ = "pty " + path_;
    adopt(master);
    return true;
}

ModemIn PtyLine::modem_in(uint64_t now) {
    (void)now;
    return ModemIn{};  // a pty has no modem lines: all up
}

void PtyLine::drain() {
    ChannelLine::drain();
    // Give the other side time to read what is still waiting for it: closing
    // the master would throw it away.
    if (slave_fd_ < 0) return;
    int64_t end = host_ms() + kDrainMs;
    int n = 0;
    while (ioctl(slave_fd_, FIONREAD, &n) == 0 && n > 0 && host_ms() < end) poll(nullptr, 0, 5);
}

std::unique_ptr<PtyLine> make_pty_line(int com, const LineOptions& opt, std::string& error) {
    auto line = std::make_unique<PtyLine>(com, opt);
    if (!line->start(error)) return nullptr;
    return line;
}

}  // namespace pc::host
