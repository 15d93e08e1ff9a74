// The virtual PC: one machine per process, single-threaded.
//
// Memory is addressed segment:offset, I/O goes through in8/out8, interrupts go
// through the vector table at 0000:0000. Pending hardware interrupts are taken
// only at interrupt points (port access, software interrupt, memory accessor,
// sti) and only while the interrupt flag is set. A program that polls with
// nothing to do is put to sleep until the next tick or host event.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace pc {

// ---------------------------------------------------------------- addresses
struct FarPtr {
    uint16_t off = 0;
    uint16_t seg = 0;
    constexpr uint32_t linear() const { return ((uint32_t(seg) << 4) + off) & 0xFFFFF; }
    friend constexpr bool operator==(FarPtr a, FarPtr b) { return a.off == b.off && a.seg == b.seg; }
};
constexpr FarPtr far(uint16_t seg, uint16_t off) { return FarPtr{off, seg}; }

constexpr uint32_t kMemorySize = 0x100000;  // 1 MiB, video memory included

// ---------------------------------------------------------------- registers
constexpr uint16_t kFlagCarry = 0x0001;
constexpr uint16_t kFlagZero = 0x0040;
constexpr uint16_t kFlagInterrupt = 0x0200;
constexpr uint16_t kFlagDirection = 0x0400;

struct Regs {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
    uint16_t si = 0, di = 0, bp = 0, sp = 0;
    uint16_t ds = 0, es = 0;
    uint16_t flags = 0;

    static uint8_t lo(uint16_t w) { return uint8_t(w & 0xFF); }
    static uint8_t hi(uint16_t w) { return uint8_t(w >> 8); }
    static void set_lo(uint16_t& w, uint8_t v) { w = uint16_t((w & 0xFF00) | v); }
    static void set_hi(uint16_t& w, uint8_t v) { w = uint16_t((w & 0x00FF) | (uint16_t(v) << 8)); }
    uint8_t al() const { return lo(ax); }
    uint8_t ah() const { return hi(ax); }
    uint8_t bl() const { return lo(bx); }
    uint8_t bh() const { return hi(bx); }
    uint8_t cl() const { return lo(cx); }
    uint8_t ch() const { return hi(cx); }
    uint8_t dl() const { return lo(dx); }
    uint8_t dh() const { return hi(dx); }
    void set_al(uint8_t v) { set_lo(ax, v); }
    void set_ah(uint8_t v) { set_hi(ax, v); }
    void set_bl(uint8_t v) { set_lo(bx, v); }
    void set_bh(uint8_t v) { set_hi(bx, v); }
    void set_cl(uint8_t v) { set_lo(cx, v); }
    void set_ch(uint8_t v) { set_hi(cx, v); }
    void set_dl(uint8_t v) { set_lo(dx, v); }
    void set_dh(uint8_t v) { set_hi(dx, v); }
    bool carry() const { return flags & kFlagCarry; }
    void set_carry(bool c) { flags = uint16_t(c ? flags | kFlagCarry : flags & ~kFlagCarry); }
    bool zero() const { return flags & kFlagZero; }
    void set_zero(bool z) { flags = uint16_t(z ? flags | kFlagZero : flags & ~kFlagZero); }
};

// ---------------------------------------------------------------- machine set-up
enum class Adapter : uint8_t { ega_colour, cga_colour, monochrome };
enum class ClockKind : uint8_t { host, virtual_clock };

struct MachineConfig {
    Adapter adapter = Adapter::ega_colour;
    ClockKind clock = ClockKind::host;
    uint32_t start_tick = 0;      // initial BIOS tick count (virtual clock: also its time)
    bool bell = true;             // tones ring the terminal bell
    bool render = false;          // render video memory onto the user's terminal
    bool keyboard_stdin = false;  // keys come from stdin: a terminal's keys, or else its bytes
    bool end_on_signals = false;  // SIGTERM, SIGHUP, SIGINT, SIGQUIT end the program at its next interrupt point
    // Virtual clock only: a wait that never ends would race time on for ever;
    // past this much machine time the process stops with a message instead.
    uint64_t virtual_time_limit_ns = 6ull * 3600 * 1000000000;
};

// Resets the whole machine: memory, BIOS data area, vector table with the
// default BIOS and DOS handlers, the PIC, the clock and every device.
void reset_machine(const MachineConfig& cfg = {});
const MachineConfig& config();

// Devices and BIOS/DOS services register themselves here; reset_machine calls
// each init hook in registration order after the core is reset.
using InitHook = void (*)(const MachineConfig&);
void add_init_hook(InitHook hook);

// ---------------------------------------------------------------- memory
namespace detail {
extern uint8_t* memory_base;  // the machine's memory, mapped at first use
uint8_t* map_memory();
}  // namespace detail
// Raw view, no interrupt point; bounded by kMemorySize. Inline: the programs
// reach the tick count and the keyboard buffer through it on every poll.
inline uint8_t* mem(uint32_t linear) {
    uint8_t* m = detail::memory_base ? detail::memory_base : detail::map_memory();
    return m + (linear & (kMemorySize - 1));
}
inline uint8_t* mem(FarPtr p) { return mem(p.linear()); }

// Shares [first, end) of machine memory with every process that maps the
// same file: the bytes there are the file's bytes at the same offsets (both
// ends page aligned). reset_machine leaves a shared part as it is. False,
// with errno set and memory as it was, when the file cannot be mapped.
bool share_memory(int fd, uint32_t first, uint32_t end);
// Private memory again where the shared part was, holding what it held last.
void unshare_memory();
bool memory_shared();

// Accessors: each is an interrupt point. Writes count as activity. The
// reads are inline (below): a program reads the tick count on every pass.
inline uint8_t peek8(uint16_t seg, uint16_t off);
inline uint16_t peek16(uint16_t seg, uint16_t off);
inline uint32_t peek32(uint16_t seg, uint16_t off);
void poke8(uint16_t seg, uint16_t off, uint8_t v);
void poke16(uint16_t seg, uint16_t off, uint16_t v);
void poke32(uint16_t seg, uint16_t off, uint32_t v);
// Block moves between host buffers and machine memory (one interrupt point).
void copy_in(FarPtr dst, const void* src, size_t n);
void copy_out(void* dst, FarPtr src, size_t n);

// BIOS data area addresses (segment 0x40).
constexpr uint16_t kBiosSeg = 0x40;
constexpr uint16_t kBdaEquipment = 0x10;
constexpr uint16_t kBdaShift1 = 0x17;
constexpr uint16_t kBdaShift2 = 0x18;
constexpr uint16_t kBdaKbdHead = 0x1A;
constexpr uint16_t kBdaKbdTail = 0x1C;
constexpr uint16_t kBdaKbdBuffer = 0x1E;  // 16 key words, 0x1E..0x3D
constexpr uint16_t kBdaVideoMode = 0x49;
constexpr uint16_t kBdaColumns = 0x4A;
constexpr uint16_t kBdaCursorPos = 0x50;  // 8 pages, (column, row) bytes
constexpr uint16_t kBdaCursorShape = 0x60;
constexpr uint16_t kBdaActivePage = 0x62;
constexpr uint16_t kBdaTicks = 0x6C;
constexpr uint16_t kBdaMidnight = 0x70;
constexpr uint16_t kBdaKbdStart = 0x80;
constexpr uint16_t kBdaKbdEnd = 0x82;
constexpr uint16_t kBdaEgaInfo = 0x87;
constexpr uint32_t kTicksPerDay = 1573040;  // 0x1800B0

// ---------------------------------------------------------------- ports
using PortRead = uint8_t (*)(uint16_t port, void* ctx);
using PortWrite = void (*)(uint16_t port, uint8_t value, void* ctx);
// Claims ports [first, first + count). Unclaimed ports read 0xFF, ignore writes.
void map_ports(uint16_t first, uint16_t count, PortRead rd, PortWrite wr, void* ctx);
void unmap_ports(uint16_t first, uint16_t count);
// The context a port was mapped with (nullptr when nothing answers there).
void* port_owner(uint16_t port);
inline uint8_t in8(uint16_t port);  // an interrupt point
inline void out8(uint16_t port, uint8_t value);  // an interrupt point
namespace detail {
struct PortSlot {
    PortRead rd = nullptr;
    PortWrite wr = nullptr;
    void* ctx = nullptr;
};
extern PortSlot ports[65536];
}  // namespace detail

// ---------------------------------------------------------------- interrupts
using IntHandler = void (*)(Regs& r);
// Gives a handler a far address of its own (in `seg`), so it can be put in the
// vector table, saved, compared and chained like any interrupt routine.
FarPtr register_handler(IntHandler h, uint16_t seg = 0x1000);
FarPtr get_vector(uint8_t n);
void set_vector(uint8_t n, FarPtr p);
// Software interrupt through the vector table (an interrupt point). An address
// with no handler behind it behaves as a bare IRET. Inline (below): a program
// calls int 16h and 28h for every byte it waits for.
inline void int86(uint8_t n, Regs& r);
// Calls the routine at `p` as an interrupt (flags pushed, far call): chaining.
void call_handler(FarPtr p, Regs& r);
IntHandler handler_at(FarPtr p);  // nullptr when no handler is registered there
// h does nothing: a default routine that is there to be hooked (DOS's idle
// int 28h, called for every byte a program waits for). An int to it passes
// its interrupt point and skips the call; handler_at still finds it.
void mark_empty_routine(IntHandler h);

// The CPU's stack registers. The machine's C++ code does not run on this
// stack; it is kept so that what a program loader sets up and what a
// stack switch (a resident pop-up) changes is real and can be checked.
struct StackRegs {
    uint16_t ss = 0;
    uint16_t sp = 0;
};
StackRegs stack_regs();
void set_stack_regs(StackRegs s);

namespace detail {
// The interrupt points passed, the sti() calls, the points since the last
// activity, and the point from which one must do more than count (a look at
// the clock, a device waiting for the program's turn, the idle limit; 0
// while something waits: a pending request, a device's changed timing).
// With them the CPU's interrupt flag, read as often.
struct PointCount {
    uint64_t points = 0;
    uint64_t slow_at = 0;
    uint64_t stis = 0;
    uint32_t idle = 0;
    bool interrupt_flag = true;
};
extern PointCount point_count;
}  // namespace detail

inline void cli() { detail::point_count.interrupt_flag = false; }
void sti();  // an interrupt point
inline bool interrupts_enabled() { return detail::point_count.interrupt_flag; }

namespace detail {
void interrupt_point_slow();
// The next interrupt point looks at everything again.
inline void look_at_next_point() { point_count.slow_at = 0; }
}  // namespace detail

// Runs pending interrupts if the flag is set; counts toward idle detection.
// Inline: the programs pass one for every port access and every byte, and
// almost all of them only count.
inline void interrupt_point() {
    detail::PointCount& c = detail::point_count;
    if (++c.points < c.slow_at) {
        ++c.idle;
        return;
    }
    detail::interrupt_point_slow();
}
// Interrupt points passed and sti() calls since reset.
inline uint64_t interrupt_points() { return detail::point_count.points; }
inline uint64_t sti_count() { return detail::point_count.stis; }

// A word or double word at offset FFFF wraps inside its segment, as on the 8086.
inline uint8_t peek8(uint16_t seg, uint16_t off) {
    interrupt_point();
    return *mem(far(seg, off));
}
namespace detail {
// Whether n bytes at seg:off lie in one piece of host memory (no wrap in the
// segment or at the end of memory): then one load reads them.
inline bool in_one_piece(uint16_t seg, uint16_t off, uint32_t n) {
    return off <= 0x10000 - n && far(seg, off).linear() <= kMemorySize - n;
}
}  // namespace detail
inline uint16_t peek16(uint16_t seg, uint16_t off) {
    static_assert(std::endian::native == std::endian::little, "machine words are stored as the host's");
    interrupt_point();
    if (detail::in_one_piece(seg, off, 2)) {
        uint16_t v;
        std::memcpy(&v, mem(far(seg, off)), sizeof v);
        return v;
    }
    return uint16_t(*mem(far(seg, off)) | (*mem(far(seg, uint16_t(off + 1))) << 8));
}
inline uint32_t peek32(uint16_t seg, uint16_t off) {
    interrupt_point();
    uint32_t v = 0;
    if (detail::in_one_piece(seg, off, 4)) {
        std::memcpy(&v, mem(far(seg, off)), sizeof v);
        return v;
    }
    for (int i = 3; i >= 0; --i) v = (v << 8) | *mem(far(seg, uint16_t(off + i)));
    return v;
}

namespace detail {
// The 8259's registers (ports 0x20/0x21), where the inline code below reaches them.
struct Pic {
    uint8_t irr = 0;  // requested
    uint8_t isr = 0;  // in service
    uint8_t imr = 0xFF;
    uint8_t lines = 0;     // current level of each request line
    uint8_t read_isr = 0;  // OCW3: port 0x20 reads ISR instead of IRR
};
extern Pic pic;

// The routine behind each vector as last found, with the vector's four bytes
// as they were then (bit 32 set: known): while the vector holds the same
// address, finding its routine is one compare.
struct VectorHit {
    uint64_t key = 0;
    IntHandler handler = nullptr;
};
extern VectorHit vector_hits[256];
inline uint64_t vector_key(uint8_t n) {
    uint32_t entry;
    std::memcpy(&entry, mem(uint32_t(n) * 4), sizeof entry);
    return entry | (uint64_t(1) << 32);
}
IntHandler find_vector_handler(uint8_t n, uint64_t key);  // and keeps it in vector_hits
inline IntHandler vector_handler(uint8_t n) {
    uint64_t key = vector_key(n);
    const VectorHit& hit = vector_hits[n];
    return hit.key == key ? hit.handler : find_vector_handler(n, key);
}
// INT pushes the flags and clears IF; IRET pops them again. A request raised
// meanwhile is taken at the next interrupt point once IF is set again.
inline void call_software_routine(IntHandler h, Regs& r) {
    PointCount& c = point_count;
    bool saved_if = c.interrupt_flag;
    c.interrupt_flag = false;
    h(r);
    c.interrupt_flag = saved_if;
    if (saved_if && (pic.irr & ~pic.imr)) look_at_next_point();
}
}  // namespace detail

inline void int86(uint8_t n, Regs& r) {
    interrupt_point();
    if (IntHandler h = detail::vector_handler(n)) detail::call_software_routine(h, r);
}

// Ports are read on every poll: the bus's dispatch is inline.
inline uint8_t in8(uint16_t port) {
    interrupt_point();
    const detail::PortSlot& s = detail::ports[port];
    return s.rd ? s.rd(port, s.ctx) : 0xFF;
}
// Every receive interrupt ends with an EOI written to the PIC.
inline void out8(uint16_t port, uint8_t value) {
    detail::point_count.idle = 0;  // note_activity()
    interrupt_point();
    const detail::PortSlot& s = detail::ports[port];
    if (s.wr) s.wr(port, value, s.ctx);
}

// The 8259 at 0x20/0x21: devices raise and drop their request lines (edge on
// raise). Inline: a receive interrupt raises and drops one for every byte.
inline void irq_raise(uint8_t irq) {
    detail::Pic& p = detail::pic;
    uint8_t bit = uint8_t(1u << (irq & 7));
    if (!(p.lines & bit)) p.irr = uint8_t(p.irr | bit);
    p.lines = uint8_t(p.lines | bit);
    detail::point_count.idle = 0;  // note_activity()
    detail::look_at_next_point();
}
inline void irq_lower(uint8_t irq) { detail::pic.lines = uint8_t(detail::pic.lines & ~(1u << (irq & 7))); }
uint8_t pic_mask();
uint8_t pic_in_service();

// ---------------------------------------------------------------- time
constexpr double kTickHz = 1193182.0 / 65536.0;  // about 18.2065 ticks a second
namespace detail {
// The machine time as the core keeps it (the readers below are inline: the
// UART asks for every byte).
struct TimeState {
    bool virtual_clock = false;
    uint64_t virtual_ns = 0;
    uint64_t host_base_ns = 0;
    uint64_t last_now_ns = 0;  // the host clock's latest reading (machine time)
};
extern TimeState time_state;
uint64_t host_now_ns();  // reads the host clock and keeps last_now_ns
}  // namespace detail
// Machine time: host monotonic or virtual.
inline uint64_t now_ns() {
    return detail::time_state.virtual_clock ? detail::time_state.virtual_ns : detail::host_now_ns();
}
// The machine time as last read (on the host clock at most a few interrupt
// points old, never going back): for uses that need no fresh reading.
inline uint64_t recent_ns() {
    const detail::TimeState& t = detail::time_state;
    return t.virtual_clock ? t.virtual_ns : t.last_now_ns;
}
uint32_t bios_ticks();  // the count at 0040:006C (no interrupt point)
// Virtual clock only: advance time by `ns`, delivering the ticks and device
// events that fall due on the way.
void advance_ns(uint64_t ns);
void advance_ticks(uint32_t n);
// The time at which tick k (counted from reset) becomes due.
uint64_t tick_time_ns(uint64_t k);
// An 8086 running an empty counting loop of `steps` iterations: takes machine
// time (sleeps on the host clock), so calibrated delays neither vanish nor hang.
void cpu_loop(uint32_t steps);

// ---------------------------------------------------------------- devices and idle
// Devices tell the machine when they next need servicing and which host file
// descriptor they wait on; the idle sleep wakes for the nearest of these.
struct Device {
    virtual ~Device() = default;
    virtual uint64_t next_event_ns() { return UINT64_MAX; }  // absolute machine time
    virtual void service(uint64_t now) { (void)now; }        // called when due or fd ready
    virtual int wait_fd() { return -1; }                     // readable => service
    virtual short wait_events() { return 0x001; }            // POLLIN by default
    // The program had the turn the device waited for (reschedule_at_turn).
    // True when that changed nothing the device's next_event_ns reports.
    virtual bool turn(uint64_t now) {
        service(now);
        return false;
    }

    // The machine's own record: next_event_ns as last read, and whether it
    // must be read again.
    uint64_t due_seen = UINT64_MAX;
    bool due_stale = true;
};
void add_device(Device* d);
void remove_device(Device* d);
// Something changed (a byte came, a register was written): restarts idle detection.
inline void note_activity() { detail::point_count.idle = 0; }
// Tell the machine that device timing changed, so it re-reads next_event_ns
// (of every device, or of d only).
void reschedule();
void reschedule(Device* d);
// For a device that waits for the program rather than for a time: the
// machine serves d (and then re-reads its next_event_ns) at the next sti() or
// once `points` more interrupt points have passed, whichever comes first.
inline void reschedule_at_turn(Device* d, uint32_t points);
// The handler of this request line changes no device's timing but through
// the device's own reschedule calls (a UART's): taking it needs no new look
// at every device.
void irq_reschedules_itself(uint8_t irq);
namespace detail {
// The device waiting for the program's turn and the point at which it comes
// (0: at the next point); set again for every received byte, inline.
struct TurnWait {
    uint64_t point = UINT64_MAX;
    Device* device = nullptr;
};
extern TurnWait turn_wait;
void turn_wanted_by_two();  // a second device waits: every one is looked at
}  // namespace detail
inline void reschedule_at_turn(Device* d, uint32_t points) {
    detail::TurnWait& t = detail::turn_wait;
    detail::PointCount& c = detail::point_count;
    uint64_t at = c.points + points;
    if (t.device != nullptr && t.device != d) detail::turn_wanted_by_two();
    t.device = d;
    if (at < t.point) t.point = at;
    if (at < c.slow_at) c.slow_at = at;
}

// Statistics for tests and benchmarks.
struct MachineStats {
    uint64_t interrupt_points = 0;
    uint64_t idle_sleeps = 0;
    uint64_t hw_interrupts = 0;
    uint64_t stis = 0;  // sti() calls: the program closed a critical section (took a byte, ...)
};
MachineStats stats();

// Called from signal-safe contexts to ask every waiting loop to stop sleeping.
void wake();

// Ending on a signal: the handler only asks (async-signal-safe), and the
// machine calls the end hook at its next interrupt point, where no host file
// is half written, so the hook can flush what the program wrote and end the
// process. Without a hook the request is only remembered.
using EndHook = void (*)(int sig);
void set_end_hook(EndHook hook);
void request_end(int sig);
int end_requested();  // the signal asked for, or 0

// Opens the line of the UART at `base` now, if it is not open yet, so that
// what opening it reports (and a wait for a peer) comes before a full screen
// is drawn. A port the program touches first opens its line itself.
void open_line_at(uint16_t base);
// The line of the UART at `base` could not be opened because another program
// holds it (its lock file or flock); cleared when the port gets another line.
bool line_busy_at(uint16_t base);

// Whether video memory is shown on a terminal as a full screen. When it is
// not (no terminal, a terminal that cannot place the cursor, a start in the
// background), programs should write console lines instead.
void set_full_screen_available(bool available);
bool full_screen_available();

// Keyboard input has ended for good (stdin at end of file, or no stdin) and no
// key is buffered: line input then ends with what it has instead of waiting.
void set_input_closed(bool closed);
bool input_closed();

// Where DOS console output goes (character output, line input echo). The
// default writes to standard output; the screen renderer may take it over.
using ConsoleSink = void (*)(const uint8_t* bytes, size_t n);
void set_console_sink(ConsoleSink sink);
void console_out(const uint8_t* bytes, size_t n);

// A status line of the program's own on stderr (a transfer's progress). On a
// terminal it is rewritten in place; when the console writes to the same
// terminal it keeps to the row below the console's text and is taken away
// while console text is written; elsewhere every line stays.
void status_line(const char* text);
// The last one: it stays, as a line of its own.
void status_line_end(const char* text);
// Console text takes the line away (true when it was shown) and puts it back
// (the last one, if any is standing and the console's row allows it).
bool status_line_hide();
void status_line_again();
// Whether stderr is the terminal the console (or the full screen) uses.
bool status_line_shares_console();
// Console output goes by (so that the status line knows the console's column).
void note_console_text(const uint8_t* bytes, size_t n);

}  // namespace pc
