// Runs the cable simulator as a child process and talks to its line ends.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace mvtest {

std::string sim_path();

class SimRun {
  public:
    // Starts the simulator and waits for its "A=" and "B=" lines.
    explicit SimRun(const std::vector<std::string>& args);
    ~SimRun();
    SimRun(const SimRun&) = delete;
    SimRun& operator=(const SimRun&) = delete;

    bool started() const { return !a.empty() && !b.empty(); }
    // Waits (bounded) for the simulator to end by itself; returns its exit
    // status, or -1 if it did not end in time.
    int wait_exit(int timeout_ms);
    void signal(int sig);

    // Counters of one direction ("A>B" or "B>A") from the final report.
    std::map<std::string, uint64_t> counters(const std::string& direction) const;
    std::string end_reason() const;

    std::string a;  // what the program at end A uses as its line
    std::string b;
    std::string report;  // stdout after the line lines

  private:
    bool read_more(int timeout_ms);
    pid_t pid_ = -1;
    int out_fd_ = -1;
    std::string pending_;
};

// Opens a line end as a program would: a pty path (raw) or "tcp:HOST:PORT".
// Non-blocking; -1 on failure.
int open_end(const std::string& line);

// A TCP listener on 127.0.0.1 for the simulator to connect to.
int listen_local(uint16_t& port);
int accept_one(int listener, int timeout_ms);

struct Flow {
    int fd = -1;
    std::vector<uint8_t> out;  // to send into this end
    size_t sent = 0;
    std::vector<uint8_t> in;  // received from this end
    bool eof = false;
};

// Sends each flow's `out` and collects what arrives until each flow has
// received `want` bytes (or seen EOF), or the time-out passes.
void pump(Flow& x, size_t want_x, Flow& y, size_t want_y, int timeout_ms);

std::vector<uint8_t> random_bytes(size_t n, uint32_t seed);
size_t bit_distance(const std::vector<uint8_t>& x, const std::vector<uint8_t>& y);
int64_t now_ms();

}  // namespace mvtest
