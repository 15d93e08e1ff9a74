// The line side of a UART: what is at the other end of a COM port's cable.
//
// A back end moves bytes and modem lines between the emulated 8250 and the
// host (a tty, a socket, a pty, a test's scripted peer). The UART calls it
// from the machine's single thread, always with the machine time `now`.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace pc {

enum class Parity : uint8_t { none, odd, even, mark, space };

struct LineFormat {
    uint32_t bps = 9600;
    uint8_t data_bits = 8;  // 5..8
    Parity parity = Parity::none;
    uint8_t stop_bits = 1;  // 1 or 2 (2 with 5 data bits means 1.5)
    friend bool operator==(const LineFormat&, const LineFormat&) = default;
};

// Bits a character takes on the wire, in half bits (start, data, parity, stop).
uint32_t char_half_bits(const LineFormat& f);
// Wire time of one character in nanoseconds.
uint64_t char_time_ns(const LineFormat& f);

// Modem status inputs as the UART's MSR shows them.
struct ModemIn {
    bool cts = true;
    bool dsr = true;
    bool ri = false;
    bool dcd = true;
    friend bool operator==(const ModemIn&, const ModemIn&) = default;
};

// receive() results besides a byte value 0..255.
constexpr int kRxNone = -1;      // nothing has arrived
constexpr int kRxBreak = 0x100;  // a break condition (shown as a zero byte with BI)

// Received bytes a back end holds in a plain buffer of its own, bytes[pos]
// up to bytes[len].
struct RxBuffer {
    const uint8_t* bytes = nullptr;
    size_t pos = 0;
    size_t len = 0;
};

class LineBackend {
  public:
    virtual ~LineBackend() = default;

    // The line's settings when the port is first used; the UART's divisor and
    // LCR start with them, as on a PC whose port was set up before.
    virtual LineFormat current_format() { return LineFormat{}; }
    // The program changed the divisor or the LCR.
    virtual void set_format(const LineFormat& f) { (void)f; }
    virtual void set_modem_out(bool dtr, bool rts) { (void)dtr, (void)rts; }
    virtual void set_break(bool on) { (void)on; }
    virtual ModemIn modem_in(uint64_t now) = 0;

    // Takes the next received byte, kRxBreak, or kRxNone.
    virtual int receive(uint64_t now) = 0;
    // Hands one byte to the line as its transmission starts. False: the line
    // cannot take it now; the UART keeps it and asks again when the back end's
    // descriptor is writable or its next event falls due.
    virtual bool send(uint8_t byte, uint64_t now) = 0;
    // Writes out bytes gathered for a later write now (the program is about
    // to wait, so the line need not wake it again for that).
    virtual void flush(uint64_t now) { (void)now; }

    // Machine time of the back end's next timed work (deferred write, scripted
    // byte, hang-up ...), or UINT64_MAX.
    virtual uint64_t next_event_ns() { return UINT64_MAX; }
    virtual void service(uint64_t now) { (void)now; }
    // Host descriptor to wait on while the machine sleeps (-1: none), the
    // poll events that mean "look at me", and the call when one came.
    virtual int wait_fd() { return -1; }
    virtual short wait_events() { return 0x001; }  // POLLIN
    virtual void fd_ready(uint64_t now) { service(now); }

    // The UART is being given up: send what is still queued (bounded wait).
    virtual void drain() {}

    // How the UART's transmit pacing applies: false for lines that model the
    // wire time themselves.
    virtual bool wants_pacing() const { return true; }
    // The back end needs the machine time in receive() even when nothing is
    // paced (a scripted peer); others get it only when pacing needs it.
    virtual bool timed() const { return false; }

    // A back end that sets counts_send_moves bumps send_moves whenever a
    // send() may have moved its next_event_ns earlier (a new gathering of
    // bytes to write): the UART then asks for it only after those sends
    // instead of after every byte. Others are asked every time.
    bool counts_send_moves = false;
    uint32_t send_moves = 0;
    // Set by a back end whose receive(), once it found nothing, finds
    // nothing either until service() or fd_ready() was called: the UART then
    // does not ask it again in between (a program polling its LSR).
    bool input_only_through_service = false;
    // A back end that sets counts_modem_moves bumps modem_moves whenever what
    // modem_in() reports may have changed (a hang-up, a peer's new line
    // state): the UART, whose MSR a waiting program reads on every pass, then
    // asks modem_in() again only after such a change. Others are asked on
    // every read.
    bool counts_modem_moves = false;
    uint32_t modem_moves = 0;
    // Set by a back end whose receive() only hands out the next byte of this
    // buffer while it holds any (no framing to decode): the UART takes them
    // from it without a call, one for each receive interrupt.
    RxBuffer* rx_buffer = nullptr;
};

// ---------------------------------------------------------------- lines of the COM ports
// com is 1..4. Attaching replaces (and closes) the line the port had. The
// non-owning form leaves the back end to the caller, who must detach it (or
// reset the machine) before destroying it.
void attach_line(int com, std::unique_ptr<LineBackend> line);
void attach_line(int com, LineBackend* line);
void detach_line(int com);
// Takes the port's line (opening it as the first use would, when it is not
// open yet) away from the port, which is left a cable to nowhere: for a
// caller that drives the line itself and lends it back with the non-owning
// attach_line. `unread` gets the byte the UART had received from it and the
// program not read yet (-1: none). nullptr when the port's line is not the
// port's to give.
std::unique_ptr<LineBackend> take_line(int com, int* unread = nullptr);
// The back end the port uses now (nullptr while it has not been opened).
LineBackend* attached_line(int com);

// Where a port's line comes from when the program first touches the port and
// no line was attached: the host's lines (host/line_open.h) once the machine
// is put together. Without one, a port has a cable to nowhere.
using LineFactory = std::unique_ptr<LineBackend> (*)(int com);
void set_line_factory(LineFactory factory);

// A line to nowhere: no carrier, no CTS, bytes sent go nowhere.
std::unique_ptr<LineBackend> make_dead_line();

// A line could not be opened because another program holds its lock (a UUCP
// lock file or flock): the host's line code notes it while it opens the line,
// and the port takes the note (clearing it) when the line comes back. The
// program asks per port, so only the open that was refused reads as busy.
void note_line_busy();
bool take_line_busy_note();
bool line_busy(int com);

// Transmit pacing at the divisor's bit rate: on by default; the environment
// variable MOLVANE_PACING=off turns it off at start.
void set_line_pacing(bool on);
namespace detail {
extern int line_pacing_state;
bool read_line_pacing();
}  // namespace detail
// Inline: the UART asks on every register access.
inline bool line_pacing() {
    int s = detail::line_pacing_state;
    return s < 0 ? detail::read_line_pacing() : s == 1;
}

}  // namespace pc
