#include "platform/host/channel_line.h"

#include <poll.h>

#include <algorithm>
#include <cstdlib>

namespace pc::host {

namespace {
constexpr int kDrainMs = 5000;  // closing waits at most this long for queued bytes
// On a slow paced line the descriptor is read again only after this many
// characters' time (at most kRxHoldMaxNs): one wake-up then takes several
// bytes instead of one or two. A time-out of the programs is a tick or more.
constexpr uint64_t kRxHoldChars = 8;
constexpr uint64_t kRxHoldMaxNs = 8'000'000;
constexpr uint64_t kRxHoldMinNs = 1'000'000;  // shorter holds save nothing

uint64_t rx_hold_ns(const LineFormat& f) {
    if (!pc::line_pacing()) return 0;
    uint64_t hold = std::min(kRxHoldChars * char_time_ns(f), kRxHoldMaxNs);
    return hold < kRxHoldMinNs ? 0 : hold;
}
}  // namespace

bool parse_line_options(const std::string& words, LineOptions& out, std::string& error) {
    size_t pos = 0;
    while (pos <= words.size()) {
        size_t comma = words.find(',', pos);
        if (comma == std::string::npos) comma = words.size();
        std::string w = words.substr(pos, comma - pos);
        pos = comma + 1;
        if (w.empty()) continue;
        if (w == "clocal") {
            out.clocal = true;
        } else if (w == "nullmodem") {
            out.nullmodem = true;
        } else if (w == "nowait") {
            out.nowait = true;
        } else if (w == "handed") {
            out.handed = true;
        } else if (w.find_first_not_of("0123456789") == std::string::npos && w.size() <= 8) {
            unsigned long v = std::strtoul(w.c_str(), nullptr, 10);
            if (v < 50 || v > 4000000) {
                error = "unusable bit rate " + w;
                return false;
            }
            out.bps = uint32_t(v);
        } else {
            error = "unknown line option \"" + w + "\"";
            return false;
        }
    }
    return true;
}

ChannelLine::ChannelLine(int com, std::string device, const LineOptions& opt)
    : com_(com), device_(std::move(device)), opt_(opt) {
    format_.bps = opt.bps ? opt.bps : 9600;
    counts_send_moves = true;
    input_only_through_service = true;  // the host buffer fills in fill_input() only
    counts_modem_moves = true;
    if (!opt_.nullmodem) rx_buffer = ch_.input();  // framed bytes go through decode()
}

void ChannelLine::adopt(int fd) {
    ch_.reset(fd);
    connected_ = fd >= 0;
    ++modem_moves;
    decoder_ = {};
    peer_ = {};
    peer_break_ = false;
    if (connected_ && opt_.nullmodem) send_line_state();
}

void ChannelLine::hang_up() {
    connected_ = false;
    ++modem_moves;
    ch_.close();
}

void ChannelLine::send_line_state() {
    if (!connected_) return;
    uint8_t b[2];
    nullmodem_line_state(rts_, dtr_, break_, b);
    if (!ch_.queue(b, 2, 0)) {
        ch_.flush_blocking(100);
        ch_.queue(b, 2, 0);
    }
    ch_.flush(0, true);
}

void ChannelLine::set_modem_out(bool dtr, bool rts) {
    bool changed = dtr != dtr_ || rts != rts_;
    dtr_ = dtr;
    rts_ = rts;
    if (changed && opt_.nullmodem) send_line_state();
}

void ChannelLine::set_break(bool on) {
    bool changed = on != break_;
    break_ = on;
    if (changed && opt_.nullmodem) send_line_state();
}

ModemIn ChannelLine::modem_in(uint64_t now) {
    (void)now;
    // Bytes still buffered arrived before the hang-up: the carrier goes only
    // once they have been taken.
    bool up = connected_ || ch_.buffered_input() > 0;
    ModemIn m;
    m.dcd = up || opt_.clocal;
    m.cts = up && peer_.cts;
    m.dsr = up && peer_.dsr;
    m.ri = false;
    return m;
}

int ChannelLine::decode(int raw) {
    if (!opt_.nullmodem) return raw;
    auto out = decoder_.push(uint8_t(raw));
    switch (out.kind) {
    case NullModemDecoder::Kind::data: return out.value;
    case NullModemDecoder::Kind::line_state: {
        peer_.cts = out.value & kNullModemRts;
        peer_.dsr = out.value & kNullModemDtr;
        ++modem_moves;
        bool brk = out.value & kNullModemBreak;
        bool starts = brk && !peer_break_;
        peer_break_ = brk;
        return starts ? kRxBreak : kRxNone;
    }
    case NullModemDecoder::Kind::none: break;
    }
    return kRxNone;
}

int ChannelLine::receive(uint64_t now) {
    (void)now;
    if (!connected_) ++modem_moves;  // the carrier goes with the last byte left from before the hang-up
    for (;;) {
        int raw = ch_.take();
        if (raw < 0) {
            if (connected_ && ch_.input_eof()) hang_up();
            return kRxNone;
        }
        int v = decode(raw);
        if (v != kRxNone) return v;
    }
}

bool ChannelLine::send(uint8_t byte, uint64_t now) {
    // Most bytes join the gathering under way (one that is queued belongs to
    // a connected, open descriptor: a hang-up or failure empties it).
    if (!opt_.nullmodem && ch_.append(byte)) return true;
    return send_queued(byte, now);
}

bool ChannelLine::send_queued(uint8_t byte, uint64_t now) {
    if (!connected_ || !ch_.is_open()) return true;  // nobody there: the byte goes nowhere, as on a dead wire
    uint8_t b[2];
    size_t n = opt_.nullmodem ? nullmodem_encode(byte, b) : (b[0] = byte, size_t(1));
    // A new gathering falls due (next_event_ns) by a time of its own.
    if (ch_.queued() == 0) ++send_moves;
    if (!ch_.queue(b, n, now)) {
        // A full buffer behind a blocked write waits for the descriptor
        // (fd_ready); the UART holds the byte until then.
        if (ch_.write_blocked()) return false;
        ch_.flush(now, true);
        ++send_moves;
        if (!ch_.queue(b, n, now)) return false;
    }
    // A full gathering goes at once; a partial one when its time is due
    // (next_event_ns) or the program waits (flush).
    if (!ch_.flush_if_full()) hang_up();
    return true;
}

void ChannelLine::flush(uint64_t now) {
    if (connected_ && ch_.queued() > 0 && !ch_.flush(now, true)) hang_up();
}

uint64_t ChannelLine::next_event_ns() {
    uint64_t t = ch_.flush_due();
    if (rx_hold_until_ != 0 && connected_ && ch_.buffered_input() == 0) t = std::min(t, rx_hold_until_);
    return t;
}

void ChannelLine::service(uint64_t now) {
    if (connected_ && !ch_.flush(now)) {
        hang_up();
        return;
    }
    if (rx_hold_until_ != 0 && now >= rx_hold_until_) {
        rx_hold_until_ = 0;
        fill_input(now);
    }
}

void ChannelLine::fill_input(uint64_t now) {
    if (ch_.buffered_input() != 0) return;
    if (!ch_.fill()) {
        if (ch_.input_eof()) hang_up();
        return;
    }
    uint64_t hold = rx_hold_ns(format_);
    if (hold) rx_hold_until_ = now + hold;
}

void ChannelLine::fd_ready(uint64_t now) {
    if (!connected_) return;
    if (!ch_.flush(now, ch_.write_blocked())) {
        hang_up();
        return;
    }
    // Fill the host buffer (only when it is empty; bytes wait there until
    // the UART takes them).
    fill_input(now);
}

int ChannelLine::wait_fd() { return connected_ && ch_.is_open() ? ch_.fd() : -1; }

short ChannelLine::wait_events() {
    short ev = 0;
    if (ch_.buffered_input() == 0 && rx_hold_until_ == 0) ev |= POLLIN;
    if (ch_.write_blocked()) ev |= POLLOUT;
    return ev;
}

void ChannelLine::drain() {
    if (connected_) ch_.flush_blocking(kDrainMs);
}

}  // namespace pc::host
