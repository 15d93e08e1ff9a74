// The simulated null-modem cable: two line ends, one paced direction each way.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "cable/capture.h"
#include "cable/direction.h"
#include "cable/line_end.h"
#include "cable/options.h"

namespace cable {

class Cable {
  public:
    explicit Cable(const Options& options);

    // Runs until both peers have closed, a signal, or the time limit; returns
    // the exit status.
    int run();

  private:
    bool setup(std::string& error);
    bool publish_lines(std::string& error);
    void step_wires(int64_t now);
    void serve_end(int i, short revents, int64_t now);
    void read_from(int i, int64_t now);
    void write_to(int i, int64_t now);
    void follow_carrier(int64_t now);
    void cut(int64_t now, const char* why);
    void note_states(int64_t now);
    int64_t poll_timeout_ns(int64_t now) const;
    bool wants_read(int i) const;
    bool receiver_accepting(int i) const;
    void report(const char* reason, int64_t now);
    int64_t elapsed(int64_t now) const { return now - start_; }

    Options options_;
    std::array<std::unique_ptr<LineEnd>, 2> ends_;
    // dirs_[i] carries what end i's program sends.
    std::array<std::unique_ptr<Direction>, 2> dirs_;
    std::array<EndState, 2> logged_state_{EndState::waiting, EndState::waiting};
    Capture capture_;
    int signal_fd_ = -1;
    int64_t start_ = 0;
    bool cut_ = false;
    uint64_t crossed_total_ = 0;
    std::vector<uint8_t> scratch_;
};

}  // namespace cable
