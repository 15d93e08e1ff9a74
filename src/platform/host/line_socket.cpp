// TCP lines (connect and listen) and handed-over stream descriptors.
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/host/line_backends.h"

namespace pc::host {

namespace {

// Makes TCP connections and listening sockets and puts a line over each connected descriptor,
// leaving the byte transfer to ChannelLine. A StreamLine adopts its descriptor when constructed. A
// ListenLine must first succeed in start(), then takes one peer at a time through accept_peer(),
// which wait_for_peer(), receive() and fd_ready() call while no peer is connected. Its wait_fd()
// follows the same state, naming the listening socket or the peer. The sockets created here are
// non-blocking, so waits go through poll() with a time limit worked out from host_ms().
constexpr int kConnectMs = 10000;

// The monotonic clock keeps a change of the wall clock from stretching or cutting a deadline. 3 s
// and 250,000,000 ns give 3250.
int64_t host_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

void tune_stream(int fd) {
    int one = 1;
    // Sends small writes at once instead of holding them back until earlier data is acknowledged,
    // which would delay single serial bytes.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);  // fails harmlessly on non-TCP
}

// Connects one address within the time left; returns the socket or -1 (errno set).
int connect_one(const addrinfo* ai, int64_t deadline) {
    int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) return -1;
    if (connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) return fd;
    if (errno != EINPROGRESS) {
        // close() may change errno, and make_tcp_line() reads it for the message.
        int e = errno;
        close(fd);
        errno = e;
        return -1;
    }
    for (;;) {
        int64_t left = deadline - host_ms();
        if (left <= 0) {
            close(fd);
            errno = ETIMEDOUT;
            return -1;
        }
        pollfd p{fd, POLLOUT, 0};
        int r = poll(&p, 1, int(left));
        if (r < 0 && errno == EINTR) continue;
        // A timeout goes round again, where the time left is found used up and the socket is
        // closed with ETIMEDOUT.
        if (r <= 0) continue;
        // The socket also becomes ready when the connection fails, so SO_ERROR has to tell the two
        // apart.
        int err = 0;
        socklen_t len = sizeof err;
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
        if (err == 0) return fd;
        close(fd);
        errno = err;
        return -1;
    }
}

class StreamLine : public ChannelLine {
  public:
    StreamLine(int com, std::string device, const LineOptions& opt, int fd) : ChannelLine(com, std::move(device), opt) {
        adopt(fd);
    }
};

}  // namespace

std::unique_ptr<LineBackend> make_stream_line(int com, int fd, const std::string& label, const LineOptions& opt) {
    tune_stream(fd);
    return std::make_unique<StreamLine>(com, label, opt, fd);
}

std::unique_ptr<LineBackend> make_tcp_line(int com, const std::string& host, const std::string& port,
                                           const LineOptions& opt, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &res);
    if (rc != 0) {
        error = std::string("cannot resolve: ") + gai_strerror(rc);
        return nullptr;
    }
    // One deadline covers all addresses of the host: if the first uses up 7 of the 10 seconds, the
    // next has 3 left.
    int64_t deadline = host_ms() + kConnectMs;
    int fd = -1, err = 0;
    for (addrinfo* ai = res; ai && fd < 0; ai = ai->ai_next) {
        fd = connect_one(ai, deadline);
        // Saved at once, before later calls can change errno. The last address tried supplies the
        // reason reported.
        if (fd < 0) err = errno;
    }
    freeaddrinfo(res);
    if (fd < 0) {
        error = std::string("cannot connect: ") + std::strerror(err ? err : ECONNREFUSED);
        return nullptr;
    }
    tune_stream(fd);
    return std::make_unique<StreamLine>(com, "tcp:" + host + ":" + port, opt, fd);
}

// ---------------------------------------------------------------- listen

ListenLine::ListenLine(int com, std::string device, const LineOptions& opt)
    : ChannelLine(com, std::move(device), opt) {
    input_only_through_service = false;  // receive() also takes the next peer
}

ListenLine::~ListenLine() {
    if (listen_fd_ >= 0) close(listen_fd_);
}

bool ListenLine::start(const std::string& addr, const std::string& port, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* res = nullptr;
    // An empty address means loopback, so other machines can reach the port only when an address
    // is given.
    int rc = getaddrinfo(addr.empty() ? "127.0.0.1" : addr.c_str(), port.c_str(), &hints, &res);
    if (rc != 0) {
        error = std::string("cannot resolve: ") + gai_strerror(rc);
        return false;
    }
    int err = 0;
    for (addrinfo* ai = res; ai && listen_fd_ < 0; ai = ai->ai_next) {
        int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
        if (fd < 0) {
            err = errno;
            continue;
        }
        int one = 1;
        // Lets a restarted program bind the port again while connections of the previous run are
        // still in TIME_WAIT.
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (bind(fd, ai->ai_addr, ai->ai_addrlen) != 0 || listen(fd, 1) != 0) {
            // A failed address is not final: the loop tries the next, and the error counts only if
            // none could be bound.
            err = errno;
            close(fd);
            continue;
        }
        listen_fd_ = fd;
    }
    freeaddrinfo(res);
    if (listen_fd_ < 0) {
        error = std::string("cannot listen: ") + std::strerror(err ? err : EADDRNOTAVAIL);
        return false;
    }
    // Reads back the port actually bound, which differs from the one asked for when that was 0. It
    // is stored in network byte order, hence ntohs.
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&ss), &len);
    if (ss.ss_family == AF_INET) port_ = ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
    if (ss.ss_family == AF_INET6) port_ = ntohs(reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port);
    return true;
}

bool ListenLine::accept_peer() {
    // A new peer has to wait until the last one's bytes are read, or the two streams would run
    // together in one buffer. The result is true if a peer is already connected.
    if (connected_ || listen_fd_ < 0 || ch_.buffered_input() > 0) return connected_;
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return false;
    tune_stream(fd);
    adopt(fd);
    return true;
}

bool ListenLine::wait_for_peer(int ms) {
    // For ms = -1 this value is not used, and the poll below waits without limit.
    int64_t end = host_ms() + ms;
    while (!accept_peer()) {
        int left = -1;
        if (ms >= 0) {
            int64_t l = end - host_ms();
            if (l <= 0) return false;
            left = int(l);
        }
        pollfd p{listen_fd_, POLLIN, 0};
        // The result is not needed: after a connection, a timeout or a signal the loop tries to
        // accept again and then checks the time left.
        poll(&p, 1, left);
    }
    return true;
}

int ListenLine::receive(uint64_t now) {
    if (!connected_) {
        int v = ChannelLine::receive(now);  // bytes left from the last peer first
        if (v != kRxNone) return v;
        accept_peer();
        // A peer accepted just now delivers its first byte on a later call, through the connected
        // path.
        return kRxNone;
    }
    return ChannelLine::receive(now);
}

void ListenLine::fd_ready(uint64_t now) {
    // Accepting comes first, so that the base class already sees the new peer in this same call.
    if (!connected_) accept_peer();
    ChannelLine::fd_ready(now);
}

int ListenLine::wait_fd() {
    if (connected_) return ChannelLine::wait_fd();
    // While old bytes are unread accept_peer() refuses, yet a waiting peer keeps the listening
    // socket readable. Watching it then would wake the caller again and again, so nothing is
    // watched.
    return ch_.buffered_input() > 0 ? -1 : listen_fd_;
}

// A listening socket shows a waiting peer as POLLIN.
short ListenLine::wait_events() { return connected_ ? ChannelLine::wait_events() : short(POLLIN); }

std::unique_ptr<ListenLine> make_listen_line(int com, const std::string& addr, const std::string& port,
                                             const LineOptions& opt, std::string& error) {
    std::string label = "listen:" + (addr.empty() ? std::string() : addr + ":") + port;
    auto line = std::make_unique<ListenLine>(com, label, opt);
    if (!line->start(addr, port, error)) return nullptr;
    return line;
}

}  // namespace pc::host
