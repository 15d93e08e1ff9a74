#include "cable/line_end.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "cable/clock.h"
#include "cable/direction.h"

namespace cable {

namespace {

constexpr int64_t pty_probe_interval = 50 * ms;
constexpr int64_t connect_retry_interval = 100 * ms;
constexpr int64_t drain_check_interval = 10 * ms;
// A pty slave's unread count covers only what its line discipline holds:
// bytes still in the kernel's flip buffer move there from a worker thread,
// which a busy machine may not run for a while. Nothing unread for this long
// means nothing is coming.
constexpr int64_t pty_drained_after = 250 * ms;
constexpr int64_t pty_hangup_bound = 10 * seconds;
constexpr int64_t tcp_hangup_bound = 10 * seconds;
// Kernel socket buffers would let a sender run far ahead of a paced wire.
constexpr int socket_receive_buffer = 4096;

speed_t termios_speed(uint32_t bps) {
    struct Rate {
        uint32_t bps;
        speed_t code;
    };
    static const Rate rates[] = {
        {50, B50},       {75, B75},         {110, B110},       {134, B134},       {150, B150},
        {200, B200},     {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
        {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
        {57600, B57600}, {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
    };
    for (const Rate& r : rates)
        if (r.bps == bps) return r.code;
    return B0;
}

void set_nonblocking(int fd) {
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    fcntl(fd, F_SETFD, FD_CLOEXEC);
}

bool resolve(const EndSpec& desc, bool passive, sockaddr_storage& addr, socklen_t& len, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | (passive ? AI_PASSIVE : 0);
    addrinfo* found = nullptr;
    std::string port = std::to_string(desc.port);
    int rc = getaddrinfo(desc.host.c_str(), port.c_str(), &hints, &found);
    if (rc != 0 || !found) {
        error = "cannot resolve " + desc.host + ": " + gai_strerror(rc);
        return false;
    }
    std::memcpy(&addr, found->ai_addr, found->ai_addrlen);
    len = found->ai_addrlen;
    freeaddrinfo(found);
    return true;
}

uint16_t bound_port(int fd) {
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
    if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&a)->sin_port);
    if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&a)->sin6_port);
    return 0;
}

bool would_block(int e) { return e == EAGAIN || e == EWOULDBLOCK || e == EINTR; }

}  // namespace

const char* state_name(EndState state) {
    switch (state) {
    case EndState::waiting: return "waiting";
    case EndState::up: return "up";
    case EndState::gone: return "down";
    case EndState::closing: return "hanging-up";
    case EndState::closed: return "closed";
    }
    return "?";
}

LineEnd::LineEnd(char label, EndSpec desc, uint32_t bps) : label_(label), spec_(std::move(desc)), bps_(bps) {}

LineEnd::~LineEnd() { close_now(); }

void LineEnd::configure_socket(int fd) const {
    // An unpaced cable has no wire to run ahead of, and on loopback (an MSS
    // near 64 KiB) a buffer this small can leave the window shut until the
    // sender's persist timer probes it, a segment every 200 ms.
    if (bps_ != 0) {
        int size = socket_receive_buffer;
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

bool LineEnd::open(std::string& error) {
    std::string where = std::string("line end ") + label_ + ": ";
    if (spec_.kind == EndKind::pty) {
        int master = -1;
        int slave = -1;
        if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
            error = where + "cannot create a pty: " + std::strerror(errno);
            return false;
        }
        char name[256] = {};
        if (ptsname_r(master, name, sizeof name) != 0) {
            error = where + "cannot name the pty: " + std::strerror(errno);
            ::close(master);
            ::close(slave);
            return false;
        }
        // Raw 8N1, so a program that leaves termios alone still gets every
        // byte unchanged (no echo, no line editing, no CR/LF mapping).
        termios t{};
        if (tcgetattr(slave, &t) == 0) {
            cfmakeraw(&t);
            t.c_cflag |= CLOCAL | CREAD;
            speed_t speed = termios_speed(bps_);
            if (speed != B0) cfsetspeed(&t, speed);
            tcsetattr(slave, TCSANOW, &t);
        }
        ::close(slave);
        set_nonblocking(master);
        fd_ = master;
        slave_path_ = name;
        peer_line_ = name;
        return true;
    }

    if (!resolve(spec_, spec_.kind == EndKind::listen, addr_, addr_len_, error)) {
        error = where + error;
        return false;
    }
    if (spec_.kind == EndKind::connect) {
        peer_line_ = "listen:" + spec_.host + ":" + std::to_string(spec_.port);
        return true;
    }
    int s = socket(addr_.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s < 0) {
        error = where + "socket: " + std::strerror(errno);
        return false;
    }
    int one = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    configure_socket(s);
    if (bind(s, reinterpret_cast<sockaddr*>(&addr_), addr_len_) != 0 || ::listen(s, 1) != 0) {
        error =
            where + "cannot listen on " + spec_.host + ":" + std::to_string(spec_.port) + ": " + std::strerror(errno);
        ::close(s);
        return false;
    }
    listen_fd_ = s;
    peer_line_ = "tcp:" + spec_.host + ":" + std::to_string(bound_port(s));
    return true;
}

bool LineEnd::poll_request(pollfd& pfd, bool want_read, bool want_write) const {
    pfd = pollfd{-1, 0, 0};
    switch (state_) {
    case EndState::waiting:
        if (spec_.kind == EndKind::listen) pfd = {listen_fd_, POLLIN, 0};
        if (spec_.kind == EndKind::connect && connecting_) pfd = {fd_, POLLOUT, 0};
        break;
    case EndState::up: {
        short events = static_cast<short>((want_read ? POLLIN : 0) | (want_write && !hup_seen_ ? POLLOUT : 0));
        // A hung-up fd reports POLLHUP whatever we ask for: look only when we can read.
        if (events != 0 && !(hup_seen_ && !want_read)) pfd = {fd_, events, 0};
        break;
    }
    case EndState::closing:
        if (fd_ >= 0) pfd = {fd_, static_cast<short>(POLLIN | (rx_pending_ && !shut_down_ ? POLLOUT : 0)), 0};
        break;
    case EndState::gone:
    case EndState::closed: break;
    }
    return pfd.fd >= 0;
}

void LineEnd::on_poll(short revents, int64_t now) {
    switch (state_) {
    case EndState::waiting:
        if (spec_.kind == EndKind::listen && (revents & POLLIN)) accept_peer();
        if (spec_.kind == EndKind::connect && connecting_ && revents) finish_connect(now);
        break;
    case EndState::up:
        if (revents & (POLLHUP | POLLERR)) hup_seen_ = true;
        break;
    case EndState::closing:
        if (revents & (POLLHUP | POLLERR)) close_now();  // the peer left: nothing more to hand over
        break;
    default: break;
    }
}

int64_t LineEnd::next_timer() const {
    switch (state_) {
    case EndState::waiting:
        if (spec_.kind == EndKind::pty) return next_probe_;
        if (spec_.kind == EndKind::connect && !connecting_) return next_probe_;
        return never;
    case EndState::gone: return spec_.kind == EndKind::pty ? next_probe_ : never;
    case EndState::closing: return next_probe_ < closing_deadline_ ? next_probe_ : closing_deadline_;
    default: return never;
    }
}

void LineEnd::service(int64_t now) {
    if (state_ == EndState::closing) {
        service_closing(now);
        return;
    }
    if (now < next_probe_) return;
    bool looking = state_ == EndState::waiting || state_ == EndState::gone;
    if (looking && spec_.kind == EndKind::pty) {
        next_probe_ = now + pty_probe_interval;
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 0) >= 0 && ((p.revents & POLLIN) || !(p.revents & POLLHUP))) {
            state_ = EndState::up;
            was_up_ = true;
            hup_seen_ = false;
        }
    } else if (state_ == EndState::waiting && spec_.kind == EndKind::connect && !connecting_) {
        start_connect(now);
    }
}

void LineEnd::start_connect(int64_t now) {
    int s = socket(addr_.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s < 0) {
        next_probe_ = now + connect_retry_interval;
        return;
    }
    configure_socket(s);
    fd_ = s;
    if (connect(s, reinterpret_cast<sockaddr*>(&addr_), addr_len_) == 0) {
        state_ = EndState::up;
        was_up_ = true;
    } else if (errno == EINPROGRESS) {
        connecting_ = true;
    } else {
        ::close(s);
        fd_ = -1;
        next_probe_ = now + connect_retry_interval;
    }
}

void LineEnd::finish_connect(int64_t now) {
    int err = 0;
    socklen_t len = sizeof err;
    connecting_ = false;
    if (getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0) {
        state_ = EndState::up;
        was_up_ = true;
        return;
    }
    ::close(fd_);
    fd_ = -1;
    next_probe_ = now + connect_retry_interval;  // the peer is not listening yet
}

void LineEnd::accept_peer() {
    int s = accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (s < 0) return;
    int one = 1;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // One cable, one peer: later callers are refused.
    ::close(listen_fd_);
    listen_fd_ = -1;
    fd_ = s;
    state_ = EndState::up;
    was_up_ = true;
}

size_t LineEnd::read(uint8_t* buf, size_t size) {
    if (fd_ < 0 || size == 0 || (state_ != EndState::up && state_ != EndState::closing)) return 0;
    ssize_t n = ::read(fd_, buf, size);
    if (n > 0) return static_cast<size_t>(n);
    if (n < 0 && would_block(errno)) {
        // A pty slave opened again between the hang-up report and this read.
        if (spec_.kind == EndKind::pty && hup_seen_ && errno != EINTR) hup_seen_ = false;
        return 0;
    }
    peer_gone();  // EOF on a socket, EIO on a pty master without a slave
    return 0;
}

size_t LineEnd::write(std::span<const uint8_t> bytes, int64_t now) {
    if (fd_ < 0 || bytes.empty() || (state_ != EndState::up && state_ != EndState::closing)) return 0;
    ssize_t n =
        is_tcp() ? ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) : ::write(fd_, bytes.data(), bytes.size());
    if (n > 0) {
        last_write_ = now;
        return static_cast<size_t>(n);
    }
    if (n < 0 && would_block(errno)) return 0;
    peer_gone();
    return 0;
}

void LineEnd::peer_gone() {
    hup_seen_ = false;
    if (state_ == EndState::closing || is_tcp()) {
        // A TCP connection does not come back; a hang-up in progress is complete.
        bool hanging_up = state_ == EndState::closing;
        close_now();
        state_ = hanging_up ? EndState::closed : EndState::gone;
        return;
    }
    state_ = EndState::gone;
    next_probe_ = mono_ns() + pty_probe_interval;
}

void LineEnd::hang_up(int64_t now) {
    if (state_ == EndState::closing || state_ == EndState::closed) return;
    if (state_ != EndState::up) {
        close_now();
        return;
    }
    state_ = EndState::closing;
    closing_deadline_ = now + (is_tcp() ? tcp_hangup_bound : pty_hangup_bound);
    next_probe_ = now;
    quiet_since_ = -1;
    last_unread_ = INT_MAX;
}

// Closing a pty master throws away whatever the slave has not read yet, and a
// socket closed with unread input resets the connection; so first let the
// program take what already crossed, then hang up.
void LineEnd::service_closing(int64_t now) {
    // The bound is on a program that has stopped taking bytes, not on a slow
    // one: a busy host may not schedule it within the bound, so every byte
    // handed over moves the deadline on.
    const int64_t bound = is_tcp() ? tcp_hangup_bound : pty_hangup_bound;
    closing_deadline_ = std::max(closing_deadline_, last_write_ + bound);
    if (now >= closing_deadline_) {
        close_now();
        return;
    }
    if (now < next_probe_) return;
    if (rx_pending_) {
        next_probe_ = now + drain_check_interval;
        return;
    }
    if (is_tcp()) {
        if (!shut_down_) shutdown(fd_, SHUT_WR);
        shut_down_ = true;
        next_probe_ = closing_deadline_;  // the peer's EOF or the deadline ends it
        return;
    }
    if (now - last_write_ < 2 * drain_check_interval) {
        next_probe_ = last_write_ + 2 * drain_check_interval;
        return;
    }
    if (drain_fd_ < 0) drain_fd_ = ::open(slave_path_.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    int unread = 0;
    if (drain_fd_ < 0 || ioctl(drain_fd_, FIONREAD, &unread) != 0) {
        close_now();
        return;
    }
    if (unread < last_unread_) closing_deadline_ = std::max(closing_deadline_, now + bound);
    last_unread_ = unread;
    if (unread != 0)
        quiet_since_ = -1;
    else if (quiet_since_ < 0)
        quiet_since_ = now;
    if (quiet_since_ >= 0 && now - quiet_since_ >= pty_drained_after) {
        close_now();
        return;
    }
    next_probe_ = now + drain_check_interval;
}

void LineEnd::close_now() {
    for (int* fd : {&drain_fd_, &fd_, &listen_fd_}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
    connecting_ = false;
    hup_seen_ = false;
    state_ = EndState::closed;
}

}  // namespace cable
