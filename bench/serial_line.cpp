// The serial line on the host clock over a socket pair, whose far end a
// second thread reads or writes: paced bit rate and its CPU cost, and the
// unpaced throughput of the driver each way.
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "control/program_state.h"
#include "platform/boot.h"
#include "platform/devices/line.h"
#include "platform/devices/uart8250.h"
#include "platform/host/line_open.h"
#include "platform/pc.h"
#include "serial/serial.h"
#include "settings/settings.h"

namespace {

double thread_cpu_seconds() {
    rusage ru{};
    getrusage(RUSAGE_THREAD, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

double seconds(uint64_t ns) { return double(ns) / 1e9; }

// A machine whose COM1 is one end of a socket pair; returns the other end.
int boot_with_socket_line(bool paced, uint32_t bps) {
    pc::boot();  // host clock
    reset_program_state();
    pc::set_line_pacing(paced);
    int sv[2];
    socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv);
    pc::attach_line(1, pc::host::line_from_fd(1, sv[0], std::to_string(bps)));
    return sv[1];
}

void wait_transmitter_empty() {
    while (!(pc::in8(uart_ports.lsr) & 0x40)) {}
}

// Reads everything from fd until `stop`; counts bytes.
struct Drain {
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> bytes{0};
    std::thread t;
    explicit Drain(int fd) {
        t = std::thread([this, fd] {
            std::vector<uint8_t> buf(1 << 16);
            while (!stop) {
                ssize_t n = read(fd, buf.data(), buf.size());
                if (n <= 0) break;
                bytes += uint64_t(n);
            }
        });
    }
    void finish(int fd) {
        stop = true;
        shutdown(fd, SHUT_RDWR);
        t.join();
    }
};

void paced_stream(uint32_t bps, double wall_seconds) {
    int far = boot_with_socket_line(true, bps);
    Drain drain(far);
    const uint32_t n = uint32_t(double(bps) / 10.0 * wall_seconds);
    double cpu0 = thread_cpu_seconds();
    uint64_t t0 = pc::now_ns();
    for (uint32_t i = 0; i < n; ++i) serial_put(uint8_t(i));
    wait_transmitter_empty();
    uint64_t t1 = pc::now_ns();
    double cpu = thread_cpu_seconds() - cpu0;
    pc::close_lines();
    double rate = double(n) * 10.0 / seconds(t1 - t0);
    std::printf(
        "paced %u bit/s: %u bytes in %.3f s = %.1f bit/s (%+.3f%% of the line rate; goal within 1%%), "
        "%.2f%% of one core (goal under 5%%), %llu bytes at the far end\n",
        bps, n, seconds(t1 - t0), rate, (rate / bps - 1.0) * 100.0, cpu / seconds(t1 - t0) * 100.0,
        static_cast<unsigned long long>(drain.bytes.load()));
    drain.finish(far);
    close(far);
}

void unpaced_send(double wall_seconds) {
    int far = boot_with_socket_line(false, 115200);
    Drain drain(far);
    uint64_t t0 = pc::now_ns(), t1 = t0;
    uint64_t n = 0;
    while (seconds(t1 - t0) < wall_seconds) {
        for (int i = 0; i < 65536; ++i) serial_put(uint8_t(i));
        n += 65536;
        t1 = pc::now_ns();
    }
    pc::close_lines();
    drain.finish(far);
    std::printf("unpaced send: %.1f MB/s through serial_put (goal at least 20), %llu of %llu bytes at the far end\n",
                double(n) / seconds(t1 - t0) / 1e6, static_cast<unsigned long long>(drain.bytes.load()),
                static_cast<unsigned long long>(n));
    close(far);
}

// The far end writes in blocks of kBlock bytes and waits until the program
// has taken each one, as the protocol's pause keeps the ring from filling:
// an unpaced line is otherwise faster than any program that reads it.
void unpaced_receive(double wall_seconds) {
    constexpr uint64_t kBlock = 8192;
    int far = boot_with_socket_line(false, 115200);
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> taken{0};
    std::thread writer([&] {
        std::vector<uint8_t> block(kBlock);
        uint64_t written = 0;
        while (!stop) {
            while (!stop && taken.load() < written) usleep(20);
            for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(written + i);
            size_t done = 0;
            while (done < block.size() && !stop) {
                ssize_t w = write(far, block.data() + done, block.size() - done);
                if (w <= 0) return;
                done += size_t(w);
            }
            written += kBlock;
        }
    });
    open_port();
    uint64_t t0 = pc::now_ns(), t1 = t0;
    uint64_t n = 0, wrong = 0;
    uint8_t expect = 0;
    while (seconds(t1 - t0) < wall_seconds) {
        for (uint64_t i = 0; i < kBlock; ++i) {
            if (serial_get(18) != 0) break;
            wrong += last_byte != expect;
            expect = uint8_t(last_byte + 1);
            ++n;
        }
        taken = n;
        t1 = pc::now_ns();
    }
    close_port();
    stop = true;
    shutdown(far, SHUT_RDWR);
    writer.join();
    pc::close_lines();
    std::printf(
        "unpaced receive: %.1f MB/s through the interrupt, ring and serial_get (goal at least 20), "
        "%llu bytes out of order, %u dropped at the ring\n",
        double(n) / seconds(t1 - t0) / 1e6, static_cast<unsigned long long>(wrong), rx_ring.overflows);
    close(far);
}

}  // namespace

int main(int argc, char** argv) {
    // Optional argument: which part to run (paced115200, paced9600, send, receive).
    std::string only = argc > 1 ? argv[1] : "";
    if (only.empty() || only == "paced115200") paced_stream(115200, 3.0);
    if (only.empty() || only == "paced9600") paced_stream(9600, 3.0);
    if (only.empty() || only == "send") unpaced_send(2.0);
    if (only.empty() || only == "receive") unpaced_receive(2.0);
    return 0;
}
