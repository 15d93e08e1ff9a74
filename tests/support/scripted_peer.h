// A scripted far end for a COM port, on the machine's clock (virtual in tests).
//
//   pc::boot({.clock = pc::ClockKind::virtual_clock});
//   ScriptedPeer peer;                        // attached to COM1 at 9600 8N1
//   peer.feed_at(5, {0x16, 0x06});            // arrives at tick 5
//   peer.when_sent({0x16, 0x41}, "S", 2);     // answers 2 ticks after the program sent 16 41
//   ... run the program's code ...
//   EXPECT_EQ(peer.sent(), Bytes({0x16, 0x11, 0xEA, 0x9D, 0xE5}));
//   EXPECT_EQ(peer.sent_log()[0].tick, 3u);
//   peer.set_dcd(false);                      // carrier lost
//
// Ticks are values of the BIOS tick count (0040:006C) as the program reads
// it. Bytes the program sends are recorded when their transmission starts,
// with the tick and machine time; bytes fed wait until the UART takes them,
// which it does at most at the line's rate.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/devices/line.h"
#include "support/bytes.h"

namespace mvtest {

struct SentByte {
    uint8_t byte;
    uint32_t tick;  // BIOS tick count when its transmission started
    uint64_t ns;    // machine time of the same moment
};

class ScriptedPeer : public pc::LineBackend {
  public:
    explicit ScriptedPeer(int com = 1, pc::LineFormat format = {});
    ~ScriptedPeer() override;
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    // ---- what the peer sends
    void feed(const Bytes& bytes);                    // arrives now
    void feed_at(uint32_t tick, const Bytes& bytes);  // arrives at that tick
    void feed_at_ns(uint64_t ns, const Bytes& bytes);
    // Once the program has sent `pattern` (looked for in what it sent since
    // the previous rule fired), feed `reply`: when the pattern's last byte has
    // crossed the line, or with after_ticks, just after the after_ticks-th
    // tick from then. Rules fire once each, in order.
    void when_sent(const Bytes& pattern, const Bytes& reply, uint32_t after_ticks = 0);
    // Called for every byte the program sends (after the rules).
    void on_byte(std::function<void(ScriptedPeer&, const SentByte&)> f) { on_byte_ = std::move(f); }
    // Runs f when the tick count reaches `tick`.
    void at(uint32_t tick, std::function<void(ScriptedPeer&)> f);

    // ---- modem lines the program sees
    // A far end that stops reading: the line takes no more bytes.
    void stop_taking(bool on) { refusing_ = on; }
    void set_dcd(bool on) { lines_.dcd = on; }
    void set_cts(bool on) { lines_.cts = on; }
    void set_dsr(bool on) { lines_.dsr = on; }
    void set_ri(bool on) { lines_.ri = on; }
    // The program's outputs.
    bool dtr() const { return dtr_; }
    bool rts() const { return rts_; }
    bool in_break() const { return break_; }
    const pc::LineFormat& format() const { return format_; }  // as the program set it

    // ---- what the program sent
    std::vector<uint8_t> sent() const;
    const std::vector<SentByte>& sent_log() const { return sent_; }
    void clear_sent();
    size_t pending() const;  // bytes fed and not yet taken by the UART

    // Tick count at machine time ns, and machine time of a tick.
    static uint32_t tick_at(uint64_t ns);
    static uint64_t time_of_tick(uint32_t tick);

    int com() const { return com_; }

    // ---- LineBackend
    pc::LineFormat current_format() override { return initial_; }
    void set_format(const pc::LineFormat& f) override { format_ = f; }
    void set_modem_out(bool dtr, bool rts) override {
        dtr_ = dtr;
        rts_ = rts;
    }
    void set_break(bool on) override { break_ = on; }
    pc::ModemIn modem_in(uint64_t now) override;
    int receive(uint64_t now) override;
    bool send(uint8_t byte, uint64_t now) override;
    uint64_t next_event_ns() override;
    void service(uint64_t now) override;
    bool timed() const override { return true; }

  private:
    struct Incoming {
        uint64_t ns;
        uint8_t byte;
    };
    struct Rule {
        Bytes pattern, reply;
        uint32_t after_ticks;
    };
    struct Action {
        uint64_t ns;
        std::function<void(ScriptedPeer&)> f;
    };
    void run_due(uint64_t now);
    void seen(uint64_t now);

    int com_;
    pc::LineFormat initial_, format_;
    pc::ModemIn lines_;
    bool dtr_ = false, rts_ = false, break_ = false;
    std::deque<Incoming> incoming_;  // in time order
    uint64_t seen_ns_ = 0;           // the UART last looked for input at this time
    bool refusing_ = false;
    bool kick_ = false;  // bytes were fed since
    std::vector<SentByte> sent_;
    size_t rule_from_ = 0;  // sent_ index where the next rule starts looking
    std::deque<Rule> rules_;
    std::vector<Action> actions_;
    std::function<void(ScriptedPeer&, const SentByte&)> on_byte_;
};

}  // namespace mvtest
