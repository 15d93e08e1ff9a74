// The host line back ends and their factories. Each factory returns null and
// sets `error` to the reason when the line cannot be opened; open_line()
// (line_open.cpp) turns that into one report and a line without carrier.
#pragma once

#include <memory>
#include <string>

#include "platform/host/channel_line.h"

namespace pc::host {

// A tty device: termios raw, speed and format from the UART, DTR/RTS out,
// CTS/DSR/RI/DCD in, flock while in use.
std::unique_ptr<LineBackend> make_tty_line(int com, const std::string& path, const LineOptions& opt,
                                           std::string& error);
// A tty already open (handed over); the line owns fd.
std::unique_ptr<LineBackend> make_tty_line_fd(int com, int fd, const std::string& label, const LineOptions& opt,
                                              std::string& error);

// "tcp:HOST:PORT": connects at open.
std::unique_ptr<LineBackend> make_tcp_line(int com, const std::string& host, const std::string& port,
                                           const LineOptions& opt, std::string& error);

// "listen:[ADDR:]PORT": accepts one peer at a time (loopback unless an
// address is given); waits for the first at open unless `nowait`.
class ListenLine : public ChannelLine {
  public:
    ListenLine(int com, std::string device, const LineOptions& opt);
    ~ListenLine() override;
    bool start(const std::string& addr, const std::string& port, std::string& error);
    uint16_t port() const { return port_; }
    // Accepts a waiting peer, if any (after the last one's bytes were taken).
    bool accept_peer();
    // Blocks (host time) until a peer connects or ms passed (-1: no limit).
    bool wait_for_peer(int ms);

    int receive(uint64_t now) override;
    void fd_ready(uint64_t now) override;
    int wait_fd() override;
    short wait_events() override;

  private:
    int listen_fd_ = -1;
    uint16_t port_ = 0;
};
std::unique_ptr<ListenLine> make_listen_line(int com, const std::string& addr, const std::string& port,
                                             const LineOptions& opt, std::string& error);

// "pty": a new pseudo-terminal whose other side (path()) is for another program.
class PtyLine : public ChannelLine {
  public:
    PtyLine(int com, const LineOptions& opt);
    ~PtyLine() override;
    bool start(std::string& error);
    const std::string& path() const { return path_; }
    ModemIn modem_in(uint64_t now) override;
    void drain() override;

  private:
    int slave_fd_ = -1;  // held open so the pty survives its users coming and going
    std::string path_;
};
std::unique_ptr<PtyLine> make_pty_line(int com, const LineOptions& opt, std::string& error);

// A connected stream descriptor (socket, pipe end, pair): carrier while it is open.
std::unique_ptr<LineBackend> make_stream_line(int com, int fd, const std::string& label, const LineOptions& opt);

// Reads `in` and writes `out` (two pipes, or two ends of anything); the line owns both.
std::unique_ptr<LineBackend> make_pipe_pair_line(int com, int in, int out, const std::string& label,
                                                 const LineOptions& opt);

}  // namespace pc::host
