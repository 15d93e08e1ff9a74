/*
 * Starts the cable simulator as a child process and drives the two ends of its line. SimRun reads
 * the child's stdout through a pipe, first for the names of the ends, later for the closing
 * report. A test opens the ends with open_end, moves bytes with pump, closes them, and calls
 * wait_exit; counters and end_reason work on the report that wait_exit stores. The remaining
 * helpers supply loopback listeners, seeded data and a count of differing bits.
 */
#include "cable_harness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <sstream>

extern char** environ;

namespace mvtest {

std::string sim_path() { return std::string(MOLVANE_BIN_DIR) + "/tools/cable_sim"; }

// Monotonic time, so a change of the system clock cannot stretch or shorten a deadline.
int64_t now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

// Returns once both end names are known, the child's output ends, or 10 seconds pass; a and b stay
// empty for whatever was not announced.
SimRun::SimRun(const std::vector<std::string>& args) {
    ::signal(SIGPIPE, SIG_IGN);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicate on stdout survives the exec, while both original pipe ends close in the child
    // through O_CLOEXEC.
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    std::string path = sim_path();
    std::vector<char*> argv;
    argv.push_back(path.data());
    // argv needs writable pointers, and these point into path and copy, so neither string storage
    // may change before the spawn.
    std::vector<std::string> copy = args;
    for (auto& s : copy) argv.push_back(s.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its write end, or the pipe would never reach end of file when the
    // child exits.
    close(fds[1]);
    out_fd_ = fds[0];

    int64_t deadline = now_ms() + 10000;
    while (pid_ > 0 && (a.empty() || b.empty()) && now_ms() < deadline) {
        size_t nl;
        // Stops taking lines once both names are known; whatever follows stays in pending_ and
        // becomes part of the report.
        while ((nl = pending_.find('\n')) != std::string::npos && (a.empty() || b.empty())) {
            std::string line = pending_.substr(0, nl);
            pending_.erase(0, nl + 1);
            if (line.rfind("A=", 0) == 0) a = line.substr(2);
            if (line.rfind("B=", 0) == 0) b = line.substr(2);
        }
        if ((a.empty() || b.empty()) && !read_more(static_cast<int>(deadline - now_ms()))) break;
    }
}

SimRun::~SimRun() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (out_fd_ >= 0) close(out_fd_);
}

// Appends one chunk to pending_. False means timeout, end of file or error alike. A negative
// timeout becomes 0, because poll would take it as waiting forever.
bool SimRun::read_more(int timeout_ms) {
    pollfd p{out_fd_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms < 0 ? 0 : timeout_ms) <= 0) return false;
    char buf[4096];
    ssize_t n = read(out_fd_, buf, sizeof buf);
    if (n <= 0) return false;
    pending_.append(buf, static_cast<size_t>(n));
    return true;
}

// Returns the exit code, 128 plus the signal number for a killed child (SIGKILL gives 137), or -1
// on timeout. After a timeout pid_ is kept, so the destructor still kills and reaps the child.
int SimRun::wait_exit(int timeout_ms) {
    if (pid_ <= 0) return -1;
    int64_t deadline = now_ms() + timeout_ms;
    int status = 0;
    while (true) {
        pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) break;
        if (now_ms() >= deadline) return -1;
        // Reading while waiting keeps the child from blocking on a full pipe. The short sleep
        // prevents a busy loop once the pipe is at end of file.
        if (!read_more(20)) usleep(5000);
    }
    // The child is reaped and its pid may be reused, so the destructor must not signal it.
    pid_ = -1;
    while (read_more(0)) {}
    report = pending_;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void SimRun::signal(int sig) {
    if (pid_ > 0) kill(pid_, sig);
}

// Collects the name=value fields of lines that begin with the direction and a space: "A>B read=5
// lost=0" gives read 5 and lost 0. Fields without an equals sign are skipped.
std::map<std::string, uint64_t> SimRun::counters(const std::string& direction) const {
    std::map<std::string, uint64_t> result;
    std::istringstream lines(report);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind(direction + " ", 0) != 0) continue;
        std::istringstream fields(line.substr(direction.size() + 1));
        std::string field;
        while (fields >> field) {
            auto eq = field.find('=');
            if (eq != std::string::npos) result[field.substr(0, eq)] = std::stoull(field.substr(eq + 1));
        }
    }
    return result;
}

std::string SimRun::end_reason() const {
    auto at = report.find("end=");
    if (at == std::string::npos) return "";
    auto stop = report.find_first_of(" \n", at);
    // For "end=cut" followed by a newline, at is 0 and stop is 7, so three characters are taken.
    // If nothing follows the word, the count is huge and substr stops at the end of the text.
    return report.substr(at + 4, stop - at - 4);
}

int open_end(const std::string& line) {
    if (line.rfind("tcp:", 0) == 0) {
        auto colon = line.rfind(':');
        std::string host = line.substr(4, colon - 4);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(std::stoi(line.substr(colon + 1))));
        if (inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) return -1;
        int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (s < 0) return -1;
        if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            close(s);
            return -1;
        }
        // Set only after connect, so the connection is already established when the descriptor is
        // returned.
        fcntl(s, F_SETFL, fcntl(s, F_GETFL) | O_NONBLOCK);
        return s;
    }
    int fd = open(line.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    termios t{};
    // Raw mode keeps the terminal layer from echoing or translating the bytes under test.
    if (tcgetattr(fd, &t) == 0) {
        cfmakeraw(&t);
        tcsetattr(fd, TCSANOW, &t);
    }
    return fd;
}

int listen_local(uint16_t& port) {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The port is left at 0 so that the system picks a free one, and getsockname then tells which.
    if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(s, 1) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        if (s >= 0) close(s);
        return -1;
    }
    port = ntohs(addr.sin_port);
    return s;
}

int accept_one(int listener, int timeout_ms) {
    pollfd p{listener, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return -1;
    int s = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    return s;
}

// Moves data both ways until each flow has seen EOF or holds its wanted total, or time runs out.
// The wanted size counts everything in the flow's buffer, including earlier pumps. Unsent output
// does not keep it running.
void pump(Flow& x, size_t want_x, Flow& y, size_t want_y, int timeout_ms) {
    Flow* flows[2] = {&x, &y};
    size_t want[2] = {want_x, want_y};
    int64_t deadline = now_ms() + timeout_ms;
    auto satisfied = [&](int i) { return flows[i]->eof || flows[i]->in.size() >= want[i]; };
    while (!(satisfied(0) && satisfied(1))) {
        int64_t left = deadline - now_ms();
        if (left <= 0) return;
        pollfd p[2];
        for (int i = 0; i < 2; ++i) {
            Flow& f = *flows[i];
            short events = f.eof ? 0 : POLLIN;
            if (f.sent < f.out.size()) events |= POLLOUT;
            // poll ignores a negative descriptor. Without this, a finished, hung-up line would
            // report POLLHUP at once every time and spin the loop.
            p[i] = {events ? f.fd : -1, events, 0};
        }
        if (poll(p, 2, static_cast<int>(left)) < 0 && errno != EINTR) return;
        for (int i = 0; i < 2; ++i) {
            Flow& f = *flows[i];
            if (p[i].revents & POLLOUT) {
                ssize_t n = write(f.fd, f.out.data() + f.sent, f.out.size() - f.sent);
                if (n > 0) f.sent += static_cast<size_t>(n);
                // Counting the rest as sent stops further POLLOUT requests, so a full sent count
                // alone does not prove that the bytes were written.
                if (n < 0 && errno != EAGAIN) f.sent = f.out.size();  // the line is gone
            }
            // A hang-up still leads to a read, so bytes waiting in the line are collected before
            // EOF is noted.
            if (p[i].revents & (POLLIN | POLLHUP | POLLERR)) {
                uint8_t buf[4096];
                ssize_t n = read(f.fd, buf, sizeof buf);
                if (n > 0) f.in.insert(f.in.end(), buf, buf + n);
                if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) f.eof = true;
            }
        }
    }
}

// The standard fixes the mt19937 sequence, so a seed gives the same bytes everywhere.
std::vector<uint8_t> random_bytes(size_t n, uint32_t seed) {
    std::mt19937 gen(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(gen());
    return v;
}

// Counts differing bits over the shorter length: 0x0F against 0x3C differs in 0x33, four bits.
size_t bit_distance(const std::vector<uint8_t>& x, const std::vector<uint8_t>& y) {
    size_t d = 0;
    for (size_t i = 0; i < x.size() && i < y.size(); ++i)
        d += static_cast<size_t>(__builtin_popcount(static_cast<unsigned>(x[i] ^ y[i])));
    return d;
}

}  // namespace mvtest
