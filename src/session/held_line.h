// A line with bytes that were already taken from it (by the UART, before the
// companion took the line over) put back in front of what it brings next.
#pragma once

#include <memory>
#include <string>

#include "platform/devices/line.h"

namespace session {

// Owns the wrapped line and forwards to it without a null check, so it must be given a real one.
// Only receive and next_event_ns look at the held bytes; once at_ reaches their end, both simply
// forward.
class HeldLine : public pc::LineBackend {
  public:
    HeldLine(std::unique_ptr<pc::LineBackend> line, std::string held)
        : line_(std::move(line)), held_(std::move(held)) {}

    pc::LineFormat current_format() override { return line_->current_format(); }
    void set_format(const pc::LineFormat& f) override { line_->set_format(f); }
    void set_modem_out(bool dtr, bool rts) override { line_->set_modem_out(dtr, rts); }
    void set_break(bool on) override { line_->set_break(on); }
    pc::ModemIn modem_in(uint64_t now) override { return line_->modem_in(now); }
    // Held bytes come first, whatever the time. The cast keeps a byte such as 0xFF at 255 where a
    // signed char would give -1.
    int receive(uint64_t now) override {
        if (at_ < held_.size()) return uint8_t(held_[at_++]);
        return line_->receive(now);
    }
    bool send(uint8_t byte, uint64_t now) override { return line_->send(byte, now); }
    void flush(uint64_t now) override { line_->flush(now); }
    // 0 means due at once: the wrapped line's descriptor knows nothing of the held bytes, so
    // waiting on it could leave them lying.
    uint64_t next_event_ns() override { return at_ < held_.size() ? 0 : line_->next_event_ns(); }
    void service(uint64_t now) override { line_->service(now); }
    int wait_fd() override { return line_->wait_fd(); }
    short wait_events() override { return line_->wait_events(); }
    void fd_ready(uint64_t now) override { line_->fd_ready(now); }
    void drain() override { line_->drain(); }
    bool wants_pacing() const override { return line_->wants_pacing(); }
    bool timed() const override { return line_->timed(); }

  private:
    std::unique_ptr<pc::LineBackend> line_;
    std::string held_;
    size_t at_ = 0;
};

}  // namespace session
