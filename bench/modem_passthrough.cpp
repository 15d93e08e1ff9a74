// The modem bridge on the host clock: a program on the modem's pty and a peer
// on the line's far end both write as fast as they can and read what comes,
// while the machine's idle sleep serves the bridge. Figures: the rate each way
// against the line rate, and the machine thread's CPU share.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/boot.h"
#include "platform/devices/line.h"
#include "platform/host/line_backends.h"
#include "platform/host/line_open.h"
#include "platform/host/modem_bridge.h"
#include "platform/pc.h"

namespace {

using Clock = std::chrono::steady_clock;

double thread_cpu_seconds() {
    rusage ru{};
    getrusage(RUSAGE_THREAD, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// One side: writes a counting byte stream and reads the other side's,
// noting how many bytes had come at the start and end of the measured window
// and whether any came out of order.
struct Side {
    int fd = -1;
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> got{0};
    std::atomic<uint64_t> wrong{0};
    std::thread t;

    void run() {
        t = std::thread([this] {
            std::vector<uint8_t> out(4096), in(8192);
            uint8_t next_out = 0, next_in = 0;
            size_t out_pos = out.size();
            while (!stop) {
                if (out_pos == out.size()) {
                    for (auto& b : out) b = next_out++;
                    out_pos = 0;
                }
                pollfd p{fd, POLLIN | POLLOUT, 0};
                if (poll(&p, 1, 50) <= 0) continue;
                if (p.revents & POLLOUT) {
                    ssize_t n = write(fd, out.data() + out_pos, out.size() - out_pos);
                    if (n > 0) out_pos += size_t(n);
                }
                if (p.revents & POLLIN) {
                    ssize_t n = read(fd, in.data(), in.size());
                    for (ssize_t i = 0; i < n; ++i) wrong += in[size_t(i)] != next_in++;
                    if (n > 0) got += uint64_t(n);
                }
            }
        });
    }
    void finish() {
        stop = true;
        t.join();
    }
};

int open_pty_pair(std::string& slave_path) {
    int m = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[PATH_MAX] = {};
    if (m < 0 || grantpt(m) != 0 || unlockpt(m) != 0 || ptsname_r(m, name, sizeof name) != 0) return -1;
    slave_path = name;
    return m;
}

void run_case(const char* label, std::unique_ptr<pc::LineBackend> line, int far, uint32_t bps, double warm_s,
              double measure_s) {
    pc::host::ModemBridge bridge;
    std::string error;
    if (!bridge.start(line.get(), error)) {
        std::printf("%s: %s\n", label, error.c_str());
        return;
    }
    pc::add_device(&bridge);
    Side program, peer;
    program.fd = open(bridge.path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    peer.fd = far;
    program.run();
    peer.run();

    auto run_for = [](double s) {
        auto t0 = Clock::now();
        while (since(t0) < s)
            for (int i = 0; i < 1000; ++i) pc::interrupt_point();
    };
    run_for(warm_s);
    uint64_t to_line0 = peer.got, to_program0 = program.got;
    double cpu0 = thread_cpu_seconds();
    auto t0 = Clock::now();
    run_for(measure_s);
    double secs = since(t0);
    uint64_t to_line = peer.got - to_line0, to_program = program.got - to_program0;
    double cpu = thread_cpu_seconds() - cpu0;
    program.finish();
    peer.finish();
    pc::remove_device(&bridge);

    const double line_bytes = double(bps) / 10.0 * secs;  // 8N1: ten bits a byte
    auto pct = [&](uint64_t n) { return double(n) / line_bytes * 100.0; };
    bool met = pct(to_line) >= 99.0 && pct(to_program) >= 99.0 && pct(to_line) <= 100.5 && pct(to_program) <= 100.5;
    std::printf(
        "%s at %u bit/s over %.1f s: program to line %.2f%%, line to program %.2f%% of the line rate "
        "(goal: at least 99%%, never above it), %llu bytes out of order, machine thread %.2f%% of one core: %s\n",
        label, bps, secs, pct(to_line), pct(to_program), static_cast<unsigned long long>(program.wrong + peer.wrong),
        cpu / secs * 100.0, met ? "goal met" : "GOAL MISSED");
    close(program.fd);
}

// Nothing moves: what the bridge costs a waiting machine (its looks at the
// pty's settings included), against the same machine without it.
void idle_case(double measure_s) {
    auto idle_share = [&] {
        double cpu0 = thread_cpu_seconds();
        auto t0 = Clock::now();
        while (since(t0) < measure_s)
            for (int i = 0; i < 1000; ++i) pc::interrupt_point();
        return (thread_cpu_seconds() - cpu0) / since(t0) * 100.0;
    };
    double without = idle_share();
    int sv[2];
    socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv);
    auto line = pc::host::line_from_fd(1, sv[0], "115200");
    pc::host::ModemBridge bridge;
    std::string error;
    if (!bridge.start(line.get(), error)) return;
    pc::add_device(&bridge);
    int modem = open(bridge.path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    double with = idle_share();
    pc::remove_device(&bridge);
    close(modem);
    close(sv[1]);
    std::printf("idle: machine thread %.3f%% of one core with the bridge, %.3f%% without (goal: under 0.5%%): %s\n",
                with, without, with < 0.5 ? "goal met" : "GOAL MISSED");
}

}  // namespace

int main(int argc, char** argv) {
    // Optional argument: measured seconds per case (default 5).
    double measure_s = argc > 1 ? std::atof(argv[1]) : 5.0;
    const uint32_t bps = 115200;
    pc::boot();  // host clock
    pc::host::set_line_locking(false);

    int sv[2];
    socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv);
    run_case("socket line", pc::host::line_from_fd(1, sv[0], std::to_string(bps)), sv[1], bps, 1.0, measure_s);
    close(sv[1]);

    // A tty line (the kernel's queue and its back-pressure) on one side of a
    // pty whose other side is the peer.
    std::string tty;
    int far = open_pty_pair(tty);
    fcntl(far, F_SETFL, fcntl(far, F_GETFL) | O_NONBLOCK);
    pc::host::LineOptions opt;
    opt.bps = bps;
    std::string error;
    auto line = pc::host::make_tty_line(1, tty, opt, error);
    if (!line) {
        std::printf("tty line: %s\n", error.c_str());
        return 1;
    }
    run_case("tty line", std::move(line), far, bps, 1.0, measure_s);
    close(far);
    idle_case(measure_s);
    return 0;
}
