// The serial line driver: port selection and speed, the UART and the 8259 for
// the length of a run, the receive interrupt and ring, byte input with the
// shared deadline, byte output, carrier check, the tick clock and time-outs.
#pragma once

#include <cstdint>

namespace pc {
struct Regs;
}

struct PortTable {
    uint16_t data[4], ier[4], lcr[4], mcr[4], lsr[4], msr[4];
    uint16_t vector[4];
};
extern const PortTable port_table;

struct UartPorts {
    uint16_t data, ier, lcr, mcr, lsr, msr;
};
constexpr UartPorts kCom1Ports = {0x3F8, 0x3F9, 0x3FB, 0x3FC, 0x3FD, 0x3FE};

constexpr uint16_t kRingSize = 16384;
struct RxRing {
    uint8_t buffer[kRingSize] = {};
    volatile int16_t head = 0;  // written only by the receive interrupt
    volatile int16_t tail = 0;  // written only by the foreground
    volatile uint16_t count = 0;
    uint32_t overflows = 0;  // bytes dropped because the ring was full
};
// The ring holds at most kRingSize - 1 unread bytes: one more would make head
// equal tail, which reads as empty. A byte that arrives then is dropped and
// counted in overflows; unread data is never written over.
extern RxRing rx_ring;

// The ring seen from above: how many bytes wait unread, the i-th of them
// (0 is the one serial_get takes next; i below rx_waiting()), and whether
// there are none. The layout and its wrap rule stay in the driver.
uint16_t rx_waiting();
uint8_t rx_peek(uint16_t i);
bool rx_empty();
// The index after i in the ring, wrapping at its end.
inline int16_t ring_next(int16_t i) { return i >= int16_t(kRingSize - 1) ? int16_t(0) : int16_t(i + 1); }

// Entry i = (i + extra_delay) * 18 in 16-bit arithmetic. A negative
// extra_delay shortens every time-out by whole seconds, but an entry (other
// than entry 0) whose sum (i + extra_delay) is below 1 holds one second, 18
// ticks: 0 would tell serial_get to continue an old deadline instead of
// starting one, and a negative product stored in 16 bits would turn a short
// wait into one of about an hour.
// The line's state for one run: the port in use, its speed, the time-outs,
// the pause flag, the last byte taken and the shared deadline of serial_get.
struct SerialLine {
    UartPorts uart_ports = kCom1Ports;
    uint16_t irq_vector = 12;
    int16_t baud = 0;
    uint16_t timeout_table[60] = {};  // filled by fill_default_timeouts() at start
    volatile uint8_t rx_paused = 0;
    uint8_t last_byte = 0;
    uint32_t deadline_mark = 0;
    uint16_t deadline_limit = 0;
    volatile uint16_t xoff_owed = 0;
};
extern SerialLine serial_line;
// Each keeps its own name, as a view of its member of serial_line.
inline UartPorts& uart_ports = serial_line.uart_ports;
inline uint16_t& irq_vector = serial_line.irq_vector;
inline int16_t& baud = serial_line.baud;
inline uint16_t (&timeout_table)[60] = serial_line.timeout_table;
inline volatile uint8_t& rx_paused = serial_line.rx_paused;
inline uint8_t& last_byte = serial_line.last_byte;
inline uint32_t& deadline_mark = serial_line.deadline_mark;
inline uint16_t& deadline_limit = serial_line.deadline_limit;
inline volatile uint16_t& xoff_owed = serial_line.xoff_owed;
// The table as it stands with no extra delay, so that a run which never saw
// an option pass still waits for sensible times.
void fill_default_timeouts();

void select_port(int16_t number);
void map_speed_code();
void fill_timeout_table();
void detect_speed();
void apply_port_override();
// Puts the port addresses, vector, speed and time-out table back to their
// program-start values (COM1, vector 12, speed unknown, no extra delay).

void open_port();
void close_port();
// The handlers open_port installs: the receive interrupt on irq_vector, and a
// handler that does nothing on 0x1B and 0x23 (unless bbs_mode).
void serial_interrupt(pc::Regs& r);
void ignore_break(pc::Regs& r);

int16_t serial_get(uint16_t limit);
void serial_put(uint8_t byte);
void wait_line_quiet(uint16_t quiet);
// wait_line_quiet, with each byte it drops shown to `heard` first: a true
// answer ends the wait at once, and what came after that byte stays in the
// ring. False when the wait ended as wait_line_quiet ends.
bool wait_line_quiet_hearing(uint16_t quiet, bool (*heard)(uint8_t));
void rx_flush();
int16_t carrier_ok();
// Starts the shared deadline of serial_get: mark now, `limit` ticks.
void start_deadline(uint16_t limit);

uint16_t ticks_since(uint32_t& mark);
void delay_ticks(uint16_t n);
uint32_t tick_count();  // the BIOS tick count at 0040:006C

// ---- b_xoff answers of the receive interrupt
// While rx_paused is set, serial_interrupt drops each byte that arrives and
// counts one b_xoff owed to the peer in xoff_owed (at most eight in one tick);
// it sends nothing itself.
// (Sent from the interrupt, its bytes could fall between those of a packet
// the foreground is sending, and its CTS wait would run with the tick count
// stopped.) The foreground sends each owed b_xoff whole through xoff_sender,
// only between packets:
//   - serial_get sends them when it is called and while it waits;
//   - the packet layer brackets the bytes of every packet it sends with
//     begin_packet() and end_packet(): owed answers go out before the packet
//     starts (so one owed before a b_xon precedes it) and after it ends,
//     never inside it.
// The packet layer sets xoff_sender to a function that sends one b_xoff
// packet (send_packet with code 19); until it does, answers stay owed.
// reset_serial_state clears the count but leaves xoff_sender as it is.
using XoffSender = void (*)();
extern XoffSender xoff_sender;
void begin_packet();
void end_packet();
// Sends the owed b_xoff answers now, unless a packet is being sent (or an
// answer already is, further up the call chain). Foreground only.
void send_owed_xoffs();

// Resets the driver's globals to their program-start values (tests, new runs of a test).
void reset_serial_state();
