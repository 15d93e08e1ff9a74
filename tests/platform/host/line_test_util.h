// Helpers for testing line back ends against real descriptors: the far end is
// read and written by the test itself.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/devices/line.h"
#include "platform/host/line_open.h"

namespace mvtest {

constexpr int kWaitMs = 5000;  // upper bound for the kernel to pass bytes on; never reached when all is well

// Machine time for the back end: each call is a little later, so that
// gathered bytes fall due.
inline uint64_t tick_ns() {
    static uint64_t t = 1'000'000'000;
    t += 2'000'000;
    return t;
}

// Lets the back end do its work until pred() holds or kWaitMs passed.
template <class Pred>
bool pump(pc::LineBackend& line, Pred pred) {
    for (int waited = 0; waited < kWaitMs; waited += 5) {
        line.service(tick_ns());
        if (pred()) return true;
        int fd = line.wait_fd();
        if (fd >= 0) {
            pollfd p{fd, line.wait_events(), 0};
            if (poll(&p, 1, 5) > 0) line.fd_ready(tick_ns());
        } else {
            poll(nullptr, 0, 5);
        }
    }
    return pred();
}

// Takes n bytes from the line (fewer if they do not come).
inline std::vector<uint8_t> receive_n(pc::LineBackend& line, size_t n) {
    std::vector<uint8_t> got;
    pump(line, [&] {
        for (int v; got.size() < n && (v = line.receive(tick_ns())) != pc::kRxNone;)
            if (v >= 0 && v <= 255) got.push_back(uint8_t(v));
        return got.size() >= n;
    });
    return got;
}

inline void send_all(pc::LineBackend& line, const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes) line.send(b, tick_ns());
    line.service(tick_ns());
}

// Reads n bytes from a descriptor (fewer if they do not come).
inline std::vector<uint8_t> read_n(int fd, size_t n) {
    std::vector<uint8_t> got;
    for (int waited = 0; got.size() < n && waited < kWaitMs; waited += 5) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 5) <= 0) continue;
        uint8_t buf[4096];
        ssize_t r = read(fd, buf, std::min(sizeof buf, n - got.size()));
        if (r <= 0) break;
        got.insert(got.end(), buf, buf + r);
    }
    return got;
}

inline void write_all(int fd, const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t w = write(fd, bytes.data() + done, bytes.size() - done);
        if (w <= 0) return;
        done += size_t(w);
    }
}

inline std::string last_problem() {
    const std::string& all = pc::host::line_problems();
    if (all.empty()) return {};
    size_t end = all.size() - 1;
    size_t start = all.rfind('\n', end - 1);
    return all.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1));
}

}  // namespace mvtest
