// A line back end over one host descriptor: the part that ttys, ptys, sockets
// and handed-over descriptors share (buffered bytes both ways, the optional
// null-modem framing, the format the line was given, the polling set).
#pragma once

#include <string>

#include "platform/devices/line.h"
#include "platform/host/fd_channel.h"
#include "platform/host/nullmodem_codec.h"

namespace pc::host {

// The ",word" suffixes of a line description.
struct LineOptions {
    bool clocal = false;     // DCD always reads as present
    bool nullmodem = false;  // DOS-emulator null-modem framing (TCP forms)
    bool nowait = false;     // listen: do not wait for the first peer at open
    uint32_t bps = 0;        // given speed for lines without one of their own (0: 9600)
    bool handed = false;     // a tty its owner handed over (--stdio): no lock, modem lines left alone
};
// Parses "clocal,nullmodem,115200"; false with a message for an unknown word.
bool parse_line_options(const std::string& words, LineOptions& out, std::string& error);

class ChannelLine : public LineBackend {
  public:
    ChannelLine(int com, std::string device, const LineOptions& opt);

    LineFormat current_format() override { return format_; }
    void set_format(const LineFormat& f) override { format_ = f; }
    void set_modem_out(bool dtr, bool rts) override;
    void set_break(bool on) override;
    ModemIn modem_in(uint64_t now) override;
    int receive(uint64_t now) override;
    bool send(uint8_t byte, uint64_t now) override;
    void flush(uint64_t now) override;
    uint64_t next_event_ns() override;
    void service(uint64_t now) override;
    void fd_ready(uint64_t now) override;
    int wait_fd() override;
    short wait_events() override;
    void drain() override;

    bool connected() const { return connected_; }
    const std::string& device() const { return device_; }

  protected:
    // A connected descriptor is now the line (a socket just accepted or opened).
    void adopt(int fd);
    // The peer is gone (end of file, reset): carrier lost.
    virtual void hang_up();
    // Reads the descriptor into the empty host buffer; on a slow paced line
    // the next read then waits (rx_hold_until_).
    void fill_input(uint64_t now);
    // A byte that arrived, through the framing when it is on.
    int decode(int raw);
    void send_line_state();
    // send() for a byte that does not simply join the gathering under way.
    [[gnu::noinline]] bool send_queued(uint8_t byte, uint64_t now);

    int com_;
    std::string device_;
    LineOptions opt_;
    FdChannel ch_;
    uint64_t rx_hold_until_ = 0;  // a slow paced line: not read again before this
    LineFormat format_;
    bool connected_ = false;
    bool dtr_ = false, rts_ = false, break_ = false;
    NullModemDecoder decoder_;
    ModemIn peer_;  // CTS/DSR as the framing last reported them
    bool peer_break_ = false;
};

}  // namespace pc::host
