// One end of the cable: a pty the program opens, or a TCP socket.
//
// Peer presence: a pty master reports POLLHUP while no program has the slave
// open, so a pty end is "up" while its slave is open and is looked at again
// every 50 ms while it is not (POLLHUP would make poll() return at
// once, so such an fd is left out of the poll set). A TCP end is up while
// its one connection lasts; the connection is the carrier.
#pragma once

#include <poll.h>
#include <sys/socket.h>

#include <cstdint>
#include <span>
#include <string>

#include "cable/options.h"

namespace cable {

enum class EndState {
    waiting,  // no peer yet
    up,       // a peer is attached
    gone,     // the peer went away (a pty may be opened again)
    closing,  // we hang up: handing over the last bytes first
    closed,   // for good
};

const char* state_name(EndState state);

class LineEnd {
  public:
    LineEnd(char label, EndSpec desc, uint32_t bps);
    ~LineEnd();
    LineEnd(const LineEnd&) = delete;
    LineEnd& operator=(const LineEnd&) = delete;

    // Creates the pty or the listening socket (a connecting end connects later).
    bool open(std::string& error);

    char label() const { return label_; }
    bool is_tcp() const { return spec_.kind != EndKind::pty; }
    EndState state() const { return state_; }
    bool finished() const { return state_ == EndState::gone || state_ == EndState::closed; }
    bool was_up() const { return was_up_; }
    // The peer has hung up; bytes for it go nowhere (leftovers may still be read).
    bool peer_leaving() const { return hup_seen_; }
    // What the program at this end uses as its line.
    const std::string& peer_line() const { return peer_line_; }

    // Fills `pfd` for the coming poll; false when the end needs no poll now.
    bool poll_request(pollfd& pfd, bool want_read, bool want_write) const;
    void on_poll(short revents, int64_t now);

    // Timers: looking for a pty peer, retrying a connect, finishing a hang-up.
    int64_t next_timer() const;
    void service(int64_t now);

    // Non-blocking; 0 means nothing now. A peer that has gone changes the state.
    size_t read(uint8_t* buf, size_t size);
    size_t write(std::span<const uint8_t> bytes, int64_t now);

    // Starts hanging up: what was written is handed over (bounded), then the
    // end is closed. `rx_pending` says whether bytes for the peer are still queued.
    void hang_up(int64_t now);
    void set_rx_pending(bool pending) { rx_pending_ = pending; }

    void close_now();

  private:
    void peer_gone();
    void start_connect(int64_t now);
    void finish_connect(int64_t now);
    void accept_peer();
    void service_closing(int64_t now);
    void configure_socket(int fd) const;

    char label_;
    EndSpec spec_;
    uint32_t bps_;
    std::string peer_line_;
    std::string slave_path_;
    EndState state_ = EndState::waiting;
    bool was_up_ = false;
    bool hup_seen_ = false;
    int fd_ = -1;         // pty master or connected socket
    int listen_fd_ = -1;  // listening socket until the peer is accepted
    sockaddr_storage addr_{};
    socklen_t addr_len_ = 0;
    bool connecting_ = false;
    int64_t next_probe_ = 0;
    // Hanging up
    bool rx_pending_ = false;
    bool shut_down_ = false;
    int drain_fd_ = -1;  // our own look at the pty slave, to see its unread input
    int64_t quiet_since_ = -1;  // when the slave was first seen with nothing unread, or -1
    int last_unread_ = 0;  // the slave's unread input at the last look
    int64_t last_write_ = 0;
    int64_t closing_deadline_ = 0;
};

}  // namespace cable
