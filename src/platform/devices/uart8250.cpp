#include "platform/devices/uart8250.h"

#include <algorithm>
#include <memory>

#include "platform/devices/line.h"

namespace pc {

using namespace uart;

namespace {

// A line that refuses a byte this long (a peer that stopped reading) gets
// it dropped, so that a program waiting for THRE, which has no time limit,
// cannot hang on it; from then on the line reads as a lost carrier, and the
// bytes it refuses are dropped at once, until it takes a byte again.
constexpr uint64_t kStallDropNs = 10'000'000'000ull;
constexpr uint64_t kRxCatchUp = 16;
// On the host clock a byte already in the host buffer has arrived and is
// presented as soon as the program has had its turn since the last one: it
// has closed a critical section (sti, as taking a byte from its ring does), or
// this many interrupt points have passed (a program that waits or never
// takes). The receive interrupt then cannot outrun the program that empties
// its ring (a program that polls LSR takes each byte itself and needs no such
// turn), and a fast peer is held back by the host's own flow control
// (socket window, pty buffer) instead of filling the ring.
constexpr uint64_t kRxTurnPoints = 32;
constexpr uint64_t kCpuLoopStepNs = 4000;  // one step of pc::cpu_loop
// On the host clock (the virtual clock keeps exact character times).
constexpr uint64_t kHostTxSlackNs = 6'000'000;
constexpr uint64_t kHostTxBatchNs = 2'000'000;
// A paced transmitter hands each character to the line up to this much line
// time before the wire would take it, so that a busy host that wakes the
// sender late finds the line still fed; after a go-back only this much stale
// data is ahead of the wire. (Ttys are paced by the kernel, not here.)
constexpr uint64_t kHostTxLeadNs = 4'000'000;
// On a slow line the lead and the THRE wait's batch are counted in
// characters instead: a wake-up then serves several characters (at 9600 bit/s
// 2 ms is two of them) and still comes well before the wire runs dry.
constexpr uint64_t kTxLeadChars = 12;
constexpr uint64_t kTxBatchChars = 8;

LineFactory factory = nullptr;  // kept across resets: the machine's wiring

class Uart final : public Device {
  public:
    int com = 1;
    uint16_t base = 0x3F8;
    uint8_t irq = 4;
    const Uart* partner = nullptr;  // the port that shares the request line

    // ---- the line
    LineBackend* line = nullptr;
    bool busy = false;  // the line was refused: another program holds it
    std::unique_ptr<LineBackend> owned;
    bool pacing = true;
    bool timed_line = false;  // the back end works on machine time (a scripted peer)
    bool rx_free = false;     // host clock: received bytes are not spaced at the line rate

    // ---- registers
    uint8_t rbr = 0, thr = 0, ier = 0, lcr = 0x03, mcr = kMcrDtr | kMcrRts, scr = 0;
    uint8_t lsr_errors = 0;  // OE PE FE BI, cleared by reading the LSR
    uint8_t msr_lines = 0;   // CTS DSR RI DCD as last seen
    uint8_t msr_delta = 0;   // DCTS DDSR TERI DDCD, cleared by reading the MSR
    uint8_t line_msr = 0;    // the line's modem_in() as last asked, while modem_seen holds
    bool modem_known = false;
    bool modem_settled = false;  // msr_lines is the line's as counted at modem_seen, nothing else in it
    uint32_t modem_seen = 0;  // the line's modem_moves then
    uint16_t divisor = 12;
    bool dr = false;
    bool thr_full = false;
    bool tsr_busy = false;
    bool thre_irq = false;        // the THRE interrupt condition (until IIR read or THR write)
    uint64_t reported_event = 0;  // what next_event_ns last told the machine
    uint64_t tx_slack_ns = 0;     // how far the shifter may run behind the clock
    uint64_t tx_batch_ns = 0;     // how long past the character a THRE wait sleeps
    uint64_t tx_lead_ns = 0;      // how far ahead of the wire the shifter may run
    unsigned thre_polls = 0;      // LSR reads in a row while THR was full
    bool waiting = false;
    bool rx_look = false;  // the receive register is free: take the line's next byte at rx_ready_at
    bool rx_dry = false;   // the line had no byte and has not been serviced since
    uint64_t rx_ready_at = 0;
    uint64_t rx_read_points = 0;  // machine's interrupt points and stis when RBR was last read
    uint64_t rx_read_stis = 0;
    bool irq_out = false;

    // ---- transmit timing
    uint64_t thr_written = 0;  // when the byte in THR was written
    uint64_t tsr_end = 0;      // when the shifter finishes its character
    uint64_t char_ns = 0;
    bool stalled = false;
    bool stall_lost = false;  // a byte was dropped: DCD reads low
    uint64_t stall_since = 0;
    uint8_t tsr_byte = 0;  // loop-back: the character being shifted

    // ---- speed and format
    uint32_t start_bps = 9600;
    uint16_t start_divisor = 12;
    LineFormat applied;

    UartStats stats;

    // At program end the lines are drained too: the last bytes sent (the
    // final acknowledgement of a session) must reach the other side.
    ~Uart() override { drop_line(); }

    // ------------------------------------------------------------ line management
    void drop_line() {
        // A byte still in the holding register is on its way, as on the chip.
        if (line && thr_full && !loop()) {
            thr_full = false;
            line->send(thr, now_ns());
        }
        if (owned) owned->drain();
        owned.reset();
        line = nullptr;
    }

    void use_line(LineBackend* l, std::unique_ptr<LineBackend> own, bool refused_busy = false) {
        drop_line();
        owned = std::move(own);
        line = l;
        rx_dry = false;
        busy = refused_busy;
        stall_lost = false;
        pacing = line->wants_pacing();
        timed_line = line->timed();
        modem_known = false;
        modem_settled = false;
        load_from_line();
    }

    void ensure_line() {
        if (!line) open_line();
    }
    [[gnu::noinline]] void open_line() {
        take_line_busy_note();  // a note left by an open outside the port is not this one's
        auto l = factory ? factory(com) : make_dead_line();
        LineBackend* raw = l.get();
        use_line(raw, std::move(l), take_line_busy_note());
        reschedule();
    }

    // The divisor and LCR hold the line's present settings, as on a PC whose
    // port was set up before the program started.
    void load_from_line() {
        LineFormat f = line->current_format();
        start_bps = f.bps;
        // A line of unknown speed leaves the divisor latch at 0.
        uint32_t d = f.bps == 0 ? 0 : f.bps >= kClockHz ? 1 : (kClockHz + f.bps / 2) / f.bps;
        divisor = uint16_t(std::clamp<uint32_t>(d, f.bps ? 1 : 0, 0xFFFF));
        start_divisor = divisor;
        uint8_t l = uint8_t(std::clamp<int>(f.data_bits, 5, 8) - 5);
        if (f.stop_bits >= 2) l |= 0x04;
        switch (f.parity) {
        case Parity::none: break;
        case Parity::odd: l |= 0x08; break;
        case Parity::even: l |= 0x18; break;
        case Parity::mark: l |= 0x28; break;
        case Parity::space: l |= 0x38; break;
        }
        lcr = l;
        applied = format_now();
        char_ns = char_time_of(applied);
        msr_lines = lines_from(line->modem_in(now_ns()));
        msr_delta = 0;
    }

    // ------------------------------------------------------------ format
    LineFormat format_now() const {
        LineFormat f;
        uint32_t d = divisor ? divisor : 0x10000;
        f.bps = d == start_divisor ? start_bps : std::max<uint32_t>(1, (kClockHz + d / 2) / d);
        f.data_bits = uint8_t(5 + (lcr & 0x03));
        f.stop_bits = (lcr & 0x04) ? 2 : 1;
        if (!(lcr & 0x08)) {
            f.parity = Parity::none;
        } else if (lcr & 0x20) {
            f.parity = (lcr & 0x10) ? Parity::space : Parity::mark;
        } else {
            f.parity = (lcr & 0x10) ? Parity::even : Parity::odd;
        }
        return f;
    }

    uint64_t char_time_of(const LineFormat& f) const {
        if (divisor == start_divisor || divisor == 0) return char_time_ns(f);
        // Exact from the divisor: half bits x divisor / (2 x 115200) seconds.
        return (uint64_t(char_half_bits(f)) * divisor * 1'000'000'000ull + kClockHz) / (2ull * kClockHz);
    }

    void apply_format() {
        LineFormat f = format_now();
        char_ns = char_time_of(f);
        if (f == applied) return;
        applied = f;
        line->set_format(f);
    }

    // ------------------------------------------------------------ modem lines
    static uint8_t lines_from(const ModemIn& m) {
        return uint8_t((m.cts ? kMsrCts : 0) | (m.dsr ? kMsrDsr : 0) | (m.ri ? kMsrRi : 0) | (m.dcd ? kMsrDcd : 0));
    }

    bool loop() const { return mcr & kMcrLoop; }

    void refresh_modem(uint64_t now) {
        uint8_t in;
        if (loop()) {
            // Loop-back: RTS -> CTS, DTR -> DSR, OUT1 -> RI, OUT2 -> DCD.
            in = uint8_t(((mcr & kMcrRts) ? kMsrCts : 0) | ((mcr & kMcrDtr) ? kMsrDsr : 0) |
                         ((mcr & kMcrOut1) ? kMsrRi : 0) | ((mcr & kMcrOut2) ? kMsrDcd : 0));
            modem_settled = false;
        } else {
            if (!modem_known || !line->counts_modem_moves || line->modem_moves != modem_seen) {
                modem_seen = line->modem_moves;
                line_msr = lines_from(line->modem_in(now));
                modem_known = true;
            }
            in = line_msr;
            if (stall_lost) in = uint8_t(in & ~kMsrDcd);
            modem_settled = line->counts_modem_moves && !stall_lost;
        }
        uint8_t changed = in ^ msr_lines;
        if (!changed) return;
        if (changed & kMsrCts) msr_delta |= kMsrDcts;
        if (changed & kMsrDsr) msr_delta |= kMsrDdsr;
        if ((changed & kMsrRi) && !(in & kMsrRi)) msr_delta |= kMsrTeri;
        if (changed & kMsrDcd) msr_delta |= kMsrDdcd;
        msr_lines = in;
        note_activity();
    }

    void send_modem_out() {
        // In loop-back the outputs are held inactive.
        bool dtr = !loop() && (mcr & kMcrDtr);
        bool rts = !loop() && (mcr & kMcrRts);
        line->set_modem_out(dtr, rts);
    }

    // ------------------------------------------------------------ receive
    bool paced() const { return pacing && line_pacing(); }
    // Whether register accesses need the machine time (reading it costs).
    bool clock_needed() const { return paced() || timed_line; }

    void present(uint8_t byte, bool brk, uint64_t now) {
        if (dr) lsr_errors |= kLsrOe;  // only loop-back can overrun: line bytes wait for the register
        rbr = byte;
        dr = true;
        if (brk) lsr_errors |= kLsrBi;
        // Characters follow each other at most at the line's rate. One that
        // waited because the program read late may come at once, as from a
        // short FIFO, up to kRxCatchUp characters behind.
        if (paced() && !rx_free) {
            uint64_t behind = kRxCatchUp * char_ns;
            uint64_t base = std::max(rx_ready_at, now > behind ? now - behind : 0);
            rx_ready_at = base + char_ns;
        } else {
            rx_ready_at = 0;
        }
        ++stats.received;
        note_activity();
    }

    // Takes the next byte from the line into the receive register, once the
    // register is free and a character time has passed since the last one.
    // True when that may have moved the UART's next event earlier.
    bool pull_rx(uint64_t now) {
        if (dr || loop()) return false;
        if (now < rx_ready_at || (rx_free && (ier & kIerRx) && !program_had_turn())) {
            bool was = rx_look;
            rx_look = true;
            return !was;
        }
        rx_look = false;
        if (rx_dry) return false;
        int v;
        if (RxBuffer* b = line->rx_buffer; b && b->pos < b->len)
            v = b->bytes[b->pos++];  // the host line's buffer, without a call
        else
            v = line->receive(now);
        if (v == kRxNone) {
            rx_dry = line->input_only_through_service && !timed_line;
            return false;
        }
        present(v == kRxBreak ? 0 : uint8_t(v), v == kRxBreak, now);
        return true;
    }

    // The next byte waits for the program's turn, which is no time.
    bool waits_for_turn() const { return rx_free && (ier & kIerRx) && !program_had_turn(); }
    bool program_had_turn() const {
        return sti_count() != rx_read_stis || interrupt_points() - rx_read_points >= kRxTurnPoints;
    }
    uint32_t turn_points_left() const {
        uint64_t passed = interrupt_points() - rx_read_points;
        return passed >= kRxTurnPoints ? 0 : uint32_t(kRxTurnPoints - passed);
    }

    // ------------------------------------------------------------ transmit
    uint64_t lead() const {
        if (loop() || tx_lead_ns == 0) return 0;
        return std::max(tx_lead_ns, kTxLeadChars * char_ns);
    }
    uint64_t batch() const { return tx_batch_ns == 0 ? 0 : std::max(tx_batch_ns, kTxBatchChars * char_ns); }
    // When the character being shifted frees the transmitter.
    uint64_t tsr_free_at() const { return tsr_end > lead() ? tsr_end - lead() : 0; }

    // True when anything moved (which may move the UART's next event earlier).
    bool advance_tx(uint64_t now) {
        bool moved = false;
        for (;;) {
            if (tsr_busy && now + lead() >= tsr_end) {
                tsr_busy = false;
                if (loop()) present(tsr_byte, false, now);
                note_activity();
                moved = true;
            }
            if (!thr_full || tsr_busy) return moved;
            moved = true;
            // The shifter may run up to tx_slack_ns behind the host's clock, so
            // that host scheduling delays (and the batched THRE waits) do not
            // slow the line; after an idle line that much goes out at once, as
            // from a short FIFO.
            uint64_t start = std::max(thr_written > tx_slack_ns ? thr_written - tx_slack_ns : 0, tsr_end);
            if (loop()) {
                tsr_byte = thr;
            } else if (!line->send(thr, timed_line ? start : now)) {
                if (now == 0) now = now_ns();
                if (!stalled) {
                    stalled = true;
                    stall_since = now;
                }
                // Once a byte was given up, the line is as a wire to nowhere:
                // the next ones go at once while it still refuses, as on a PC
                // whose peer is gone, so a transfer that ignores the carrier
                // still comes to its time-outs instead of ten seconds a byte.
                if (!stall_lost && now - stall_since < kStallDropNs) return moved;
                ++stats.stall_drops;
                stall_lost = true;
            } else {
                ++stats.sent;
                stall_lost = false;
            }
            if (stalled) {
                stalled = false;
                start = now;
            }
            thr_full = false;
            thre_irq = true;
            note_activity();
            if (paced()) {
                tsr_busy = true;
                tsr_end = start + char_ns;
            } else {
                tsr_end = start;
                if (loop()) present(tsr_byte, false, now);
            }
        }
    }

    // ------------------------------------------------------------ interrupt request
    uint8_t iir() const {
        if ((ier & kIerLine) && lsr_errors) return kIirLine;
        if ((ier & kIerRx) && dr) return kIirRx;
        if ((ier & kIerTx) && thre_irq) return kIirTx;
        if ((ier & kIerModem) && msr_delta) return kIirModem;
        return kIirNone;
    }

    void update_irq() {
        bool out = iir() != kIirNone && (mcr & kMcrOut2);
        if (out != irq_out) drive_irq(out);
    }
    void drive_irq(bool out);

    // ------------------------------------------------------------ registers
    // The data register, LSR and MSR are read for every byte: each has a
    // port routine of its own (below), the rest go through read().
    uint8_t read_data() {
        thre_polls = 0;
        if (lcr & kLcrDlab) return uint8_t(divisor & 0xFF);
        uint8_t v = rbr;
        if (dr) {
            rx_read_points = interrupt_points();
            rx_read_stis = sti_count();
            // The request drops; the next byte comes at the machine's next
            // look, not inside this read, so that a receive interrupt
            // takes one byte and gives the program its turn.
            dr = false;
            update_irq();
            rx_look = true;
            if (rx_free && (ier & kIerRx))  // waits_for_turn(), the turn having just begun
                reschedule_at_turn(this, uint32_t(kRxTurnPoints));  // no time: the event stays as reported
            else
                reschedule(this);
        }
        return v;
    }

    // Every register access leaves the interrupt request as iir() says
    // (update_irq): a path that changes none of iir()'s inputs needs no new look.
    uint8_t read_lsr() {
        if (!thr_full && !tsr_busy && !lsr_errors) {
            // THR empty and nothing shifting (the unpaced sender's poll): only
            // the receive side can move.
            uint64_t now = !dr && clock_needed() ? now_ns() : 0;
            if (!pull_rx(now)) return uint8_t((dr ? kLsrDr : 0) | kLsrThre | kLsrTemt);
        }
        return read_lsr_moving();
    }
    [[gnu::noinline]] uint8_t read_lsr_moving() {
        // A register read that moved nothing leaves the next event as
        // reported: the common poll costs no look at the line.
        bool moved = thr_full;
        if (thr_full) wait_for_thre();
        bool clock = thr_full || tsr_busy || (!dr && clock_needed());
        uint64_t now = clock ? now_ns() : 0;
        moved = advance_tx(now) || moved;
        moved = pull_rx(now) || moved;
        uint8_t v =
            uint8_t((dr ? kLsrDr : 0) | lsr_errors | (thr_full ? 0 : kLsrThre) | (thr_full || tsr_busy ? 0 : kLsrTemt));
        lsr_errors = 0;
        update_irq();
        if (moved) follow_up();
        return v;
    }

    uint8_t read_msr() {
        thre_polls = 0;
        // A program's wait reads the MSR on every pass: while the line
        // counted no change and no delta is waiting, the lines are as read.
        if (modem_settled && !msr_delta && !stall_lost && !loop() && line->modem_moves == modem_seen)
            return msr_lines;
        // The latest reading of the clock is recent enough for the lines.
        refresh_modem(recent_ns());
        uint8_t v = uint8_t(msr_lines | msr_delta);
        // Only the deltas this read clears can change the request: without
        // them the modem status source stays off and the rest as it was.
        if (msr_delta) {
            msr_delta = 0;
            update_irq();
        }
        return v;
    }

    uint8_t read(uint16_t off) {
        switch (off) {
        case kData: return read_data();
        case kLsr: return read_lsr();
        case kMsr: return read_msr();
        default: break;
        }
        thre_polls = 0;
        switch (off) {
        case kIer:
            if (lcr & kLcrDlab) return uint8_t(divisor >> 8);
            return ier;
        case kIir: {
            uint64_t now = now_ns();
            bool moved = advance_tx(now);
            moved = pull_rx(now) || moved;
            uint8_t v = iir();
            if (v == kIirTx) thre_irq = false;
            update_irq();
            if (moved) follow_up();
            return v;
        }
        case kLcr: return lcr;
        case kMcr: return mcr;
        default: return scr;
        }
    }

    void write_data(uint8_t v) {
        if (thr_full || tsr_busy || stalled || loop() || clock_needed()) return write_data_timed(v);
        // Unpaced, with the transmitter idle: the byte goes to the line at
        // once, as the two passes of write_data_timed would send it.
        uint32_t moves = line->send_moves;
        if (!line->send(v, 0)) return refused_at_once(v);
        ++stats.sent;
        stall_lost = false;
        note_activity();
        if (!thre_irq) {
            thre_irq = true;
            update_irq();
        }
        // A line that tells when its timing moves leaves the UART's next
        // event as it was, unless this send moved it.
        if (!line->counts_send_moves || line->send_moves != moves) follow_up();
    }
    // The line did not take the unpaced byte: it waits in THR and the line is
    // asked again later, as advance_tx does.
    [[gnu::noinline]] void refused_at_once(uint8_t v) {
        thr = v;
        thr_full = true;
        thr_written = 0;
        thre_irq = false;
        stalled = true;
        stall_since = now_ns();
        update_irq();
        follow_up();
    }
    [[gnu::noinline]] void write_data_timed(uint8_t v) {
        uint32_t moves = line->send_moves;
        uint64_t now = clock_needed() ? now_ns() : 0;
        advance_tx(now);
        thr = v;  // a byte written over a full THR replaces it, as on the chip
        thr_full = true;
        thr_written = now;
        thre_irq = false;
        advance_tx(now);
        update_irq();
        // An unpaced byte that went straight to a line that tells when its
        // timing moves leaves the UART's next event as it was.
        bool same = line->counts_send_moves && line->send_moves == moves && !clock_needed() && !thr_full &&
                    !tsr_busy && !stalled && !loop();
        if (!same) follow_up();
    }

    void write(uint16_t off, uint8_t v) {
        ensure_line();
        thre_polls = 0;
        switch (off) {
        case kData:
            if (lcr & kLcrDlab) {
                divisor = uint16_t((divisor & 0xFF00) | v);
                return;
            }
            write_data(v);
            return;
        case kIer:
            if (lcr & kLcrDlab) {
                divisor = uint16_t((divisor & 0x00FF) | (uint16_t(v) << 8));
                return;
            }
            if (!(ier & kIerTx) && (v & kIerTx) && !thr_full) thre_irq = true;
            ier = v & 0x0F;
            update_irq();
            return;
        case kIir: return;  // the FIFO control register of later chips; a 16450 has none
        case kLcr: {
            uint8_t old = lcr;
            lcr = v;
            if ((old ^ v) & kLcrBreak) line->set_break(v & kLcrBreak);
            if (!(v & kLcrDlab)) apply_format();
            return;
        }
        case kMcr: {
            uint8_t old = mcr;
            mcr = v & 0x1F;
            if ((old ^ mcr) & (kMcrDtr | kMcrRts | kMcrLoop)) send_modem_out();
            uint64_t now = now_ns();
            refresh_modem(now);
            if ((old & kMcrLoop) && !loop()) pull_rx(now);  // the line's bytes waited out the loop-back
            update_irq();
            return;
        }
        case kLsr:
        case kMsr: return;  // factory test registers
        default: scr = v; return;
        }
    }

    // A register access may have moved the UART's next event earlier (a
    // character started, a byte was queued for a later write): tell the
    // machine, which otherwise learns of it at its next look.
    void follow_up() {
        uint64_t told = reported_event;
        if (next_event_ns() < told) reschedule(this);
    }

    // ------------------------------------------------------------ THRE wait
    // A program reading LSR over and over while THR is full waits for the
    // transmitter, and nothing can change THRE before the shifter is done:
    // let that time pass as a counting loop would, taking interrupts on the
    // way, instead of spinning through the machine's idle detection. On the
    // host clock the wait runs tx_batch_ns past the character, so that one
    // wake-up serves several characters (the shifter catches up within
    // tx_slack_ns).
    void wait_for_thre() {
        if (++thre_polls < 2 || waiting || stalled || !tsr_busy || !interrupts_enabled()) return;
        uint64_t now = now_ns();
        uint64_t until = tsr_free_at() + batch();
        if (until <= now) return;
        line->flush(now);
        waiting = true;
        cpu_loop(uint32_t(std::min<uint64_t>((until - now + kCpuLoopStepNs - 1) / kCpuLoopStepNs, 1u << 20)));
        waiting = false;
    }

    // ------------------------------------------------------------ Device
    uint64_t next_event_ns() override {
        if (!line) return UINT64_MAX;
        uint64_t t = line->next_event_ns();
        // While the program sleeps in a THRE wait, its end is the wait's own
        // business; otherwise the shifter's end may wake a polling program.
        if (tsr_busy && (!waiting || loop() || (ier & kIerTx))) t = std::min(t, tsr_free_at());
        if (rx_look && !dr) {
            // Waiting for the program's turn is no time: asking for service at
            // every interrupt point until it comes would cost more than the byte.
            if (waits_for_turn())
                reschedule_at_turn(this, turn_points_left());
            else
                t = std::min(t, rx_ready_at);
        }
        if (stalled) t = std::min(t, stall_since + kStallDropNs);
        reported_event = t;
        return t;
    }

    void service(uint64_t now) override {
        if (!line) return;
        rx_dry = false;
        // Called when the line's event fell due, or else because its descriptor
        // is ready (or for the UART's own events, which need neither).
        if (line->next_event_ns() <= now) {
            line->service(now);
        } else {
            line->fd_ready(now);
        }
        advance_tx(now);
        // A byte freed by a read inside an interrupt handler is followed by
        // the next only once interrupts are enabled again: the program gets its
        // turn between two receive interrupts even on an unpaced line.
        if (interrupts_enabled())
            pull_rx(now);
        else if (!dr && !loop())
            rx_look =
                true;  // look again once interrupts are on: the descriptor will not wake us for bytes already read
        refresh_modem(now);
        update_irq();
    }

    // The program's turn came: the byte the line holds goes into the receive
    // register at once; only when it has none is the line looked at (its
    // descriptor read), as a service would.
    bool turn(uint64_t now) override {
        if (!line) return true;
        if (interrupts_enabled() && pull_rx(now) && dr) {
            update_irq();
            // On a paced or timed line taking the byte may have moved the
            // line's own next event (a held read of its descriptor).
            if (paced() || timed_line) follow_up();
            return true;
        }
        return serve_at_turn(now);
    }
    [[gnu::noinline]] bool serve_at_turn(uint64_t now) {
        service(now);
        return false;
    }

    int wait_fd() override { return line ? line->wait_fd() : -1; }
    short wait_events() override { return line ? line->wait_events() : 0; }
};

Uart uarts[4];

void Uart::drive_irq(bool out) {
    irq_out = out;
    // COM1/COM3 and COM2/COM4 share a request line: it is up while either drives it.
    bool level = out || (partner && partner->irq_out);
    if (level) {
        irq_raise(irq);
    } else {
        irq_lower(irq);
    }
}

uint8_t port_read(uint16_t port, void* ctx) {
    auto* u = static_cast<Uart*>(ctx);
    u->ensure_line();
    return u->read(uint16_t(port - u->base));
}

void data_write(uint16_t port, uint8_t value, void* ctx) {
    auto* u = static_cast<Uart*>(ctx);
    u->ensure_line();
    u->thre_polls = 0;
    if (u->lcr & kLcrDlab)
        u->write(uint16_t(port - u->base), value);
    else
        u->write_data(value);
}

uint8_t data_read(uint16_t, void* ctx) {
    auto* u = static_cast<Uart*>(ctx);
    u->ensure_line();
    return u->read_data();
}

uint8_t lsr_read(uint16_t, void* ctx) {
    auto* u = static_cast<Uart*>(ctx);
    u->ensure_line();
    return u->read_lsr();
}

uint8_t msr_read(uint16_t, void* ctx) {
    auto* u = static_cast<Uart*>(ctx);
    u->ensure_line();
    return u->read_msr();
}

void port_write(uint16_t port, uint8_t value, void* ctx) {
    auto* u = static_cast<Uart*>(ctx);
    u->write(uint16_t(port - u->base), value);
}

Uart* uart_of(int com) { return com >= 1 && com <= 4 ? &uarts[com - 1] : nullptr; }

}  // namespace

void init_uart8250(const MachineConfig& cfg) {
    for (int i = 0; i < 4; ++i) {
        Uart& u = uarts[i];
        remove_device(&u);
        u.drop_line();
        u.~Uart();
        new (&u) Uart();
        u.com = i + 1;
        if (cfg.clock == ClockKind::host) {
            u.rx_free = true;
            u.tx_slack_ns = kHostTxSlackNs;
            u.tx_batch_ns = kHostTxBatchNs;
            u.tx_lead_ns = kHostTxLeadNs;
        }
        u.base = kComBase[i];
        u.irq = kComIrq[i];
        u.partner = &uarts[i ^ 2];
        irq_reschedules_itself(u.irq);
        map_ports(u.base, 8, port_read, port_write, &u);
        map_ports(uint16_t(u.base + kData), 1, data_read, data_write, &u);
        map_ports(uint16_t(u.base + kLsr), 1, lsr_read, port_write, &u);
        map_ports(uint16_t(u.base + kMsr), 1, msr_read, port_write, &u);
        add_device(&u);
    }
}

void set_line_factory(LineFactory f) { factory = f; }

void close_lines() {
    for (Uart& u : uarts) u.drop_line();
}

UartStats uart_stats(int com) {
    Uart* u = uart_of(com);
    return u ? u->stats : UartStats{};
}

void attach_line(int com, std::unique_ptr<LineBackend> line) {
    Uart* u = uart_of(com);
    if (!u || !line) return;
    LineBackend* raw = line.get();
    u->use_line(raw, std::move(line));
    u->update_irq();
    reschedule();
}

void attach_line(int com, LineBackend* line) {
    Uart* u = uart_of(com);
    if (!u || !line) return;
    u->use_line(line, nullptr);
    u->update_irq();
    reschedule();
}

void detach_line(int com) {
    Uart* u = uart_of(com);
    if (!u) return;
    // What is left is a cable to nowhere, not the environment's line.
    auto dead = make_dead_line();
    LineBackend* raw = dead.get();
    u->use_line(raw, std::move(dead));
    u->update_irq();
    reschedule();
}

void open_line_at(uint16_t base) {
    for (Uart& u : uarts)
        if (u.base == base && port_owner(base) == &u) u.ensure_line();
}

std::unique_ptr<LineBackend> take_line(int com, int* unread) {
    if (unread) *unread = -1;
    Uart* u = uart_of(com);
    if (!u) return nullptr;
    u->ensure_line();
    if (!u->owned) return nullptr;  // a line its caller keeps
    // A byte the line brought that nobody read yet goes with it.
    if (u->dr && unread) *unread = u->rbr;
    u->dr = false;
    std::unique_ptr<LineBackend> line = std::move(u->owned);
    auto dead = make_dead_line();
    LineBackend* raw = dead.get();
    u->use_line(raw, std::move(dead));
    u->update_irq();
    reschedule();
    return line;
}

bool line_busy_at(uint16_t base) {
    for (Uart& u : uarts)
        if (u.base == base && port_owner(base) == &u) return u.line && u.busy;
    return false;
}

bool line_busy(int com) {
    Uart* u = uart_of(com);
    return u && u->line && u->busy;
}

LineBackend* attached_line(int com) {
    Uart* u = uart_of(com);
    return u ? u->line : nullptr;
}

}  // namespace pc
