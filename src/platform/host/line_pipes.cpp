// A line over two descriptors, one to read and one to write: the stdin and
// stdout pipes a terminal program, socat or ssh hands a file-transfer helper.
#include <poll.h>

#include "platform/host/line_backends.h"

namespace pc::host {

namespace {

constexpr int kDrainMs = 5000;

class PipePairLine : public ChannelLine {
  public:
    PipePairLine(int com, std::string label, const LineOptions& opt, int in, int out)
        : ChannelLine(com, std::move(label), opt) {
        adopt(in);
        out_.reset(out);
    }

    bool send(uint8_t byte, uint64_t now) override {
        if (!connected_ || !out_.is_open()) return true;
        uint8_t b[2];
        size_t n = opt_.nullmodem ? nullmodem_encode(byte, b) : (b[0] = byte, size_t(1));
        if (out_.queued() == 0) ++send_moves;  // a new gathering: see ChannelLine::send
        if (!out_.queue(b, n, now)) {
            if (out_.write_blocked()) return false;  // waits for POLLOUT, as ChannelLine::send
            out_.flush(now, true);
            ++send_moves;
            if (!out_.queue(b, n, now)) return false;
        }
        if (!out_.flush_if_full()) hang_up();
        return true;
    }
    void flush(uint64_t now) override {
        if (connected_ && out_.queued() > 0 && !out_.flush(now, true)) hang_up();
    }
    uint64_t next_event_ns() override { return out_.flush_due(); }
    void service(uint64_t now) override {
        if (connected_ && !out_.flush(now)) hang_up();
    }
    void fd_ready(uint64_t now) override {
        if (!connected_) return;
        if (!out_.flush(now, out_.write_blocked())) {
            hang_up();
            return;
        }
        if (!ch_.fill() && ch_.input_eof()) hang_up();
    }
    // One descriptor is watched at a time: the output while it is full (no
    // byte can leave before it drains), else the input.
    int wait_fd() override {
        if (!connected_) return -1;
        return out_.write_blocked() ? out_.fd() : ch_.fd();
    }
    short wait_events() override {
        if (out_.write_blocked()) return POLLOUT;
        return ch_.buffered_input() == 0 ? POLLIN : 0;
    }
    void drain() override {
        if (connected_) out_.flush_blocking(kDrainMs);
    }

  protected:
    void hang_up() override {
        ChannelLine::hang_up();
        out_.close();
    }

  private:
    FdChannel out_;
};

}  // namespace

std::unique_ptr<LineBackend> make_pipe_pair_line(int com, int in, int out, const std::string& label,
                                                 const LineOptions& opt) {
    return std::make_unique<PipePairLine>(com, label, opt, in, out);
}

}  // namespace pc::host
