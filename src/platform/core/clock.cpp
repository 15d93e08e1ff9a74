// Machine time (host monotonic or virtual), the timer tick on IRQ 0 and the
// BIOS tick count it drives.
#include <time.h>

#include "platform/core/machine_state.h"

namespace pc {
using detail::core;

__extension__ typedef unsigned __int128 u128;

namespace detail {
uint64_t host_monotonic_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}
}  // namespace detail

namespace detail {
TimeState time_state;

uint64_t host_now_ns() {
    uint64_t t = host_monotonic_ns() - time_state.host_base_ns;
    if (t > time_state.last_now_ns) time_state.last_now_ns = t;
    return t;
}
}  // namespace detail

// Tick k falls due k * 65536 / 1193182 seconds after reset.
uint64_t tick_time_ns(uint64_t k) { return uint64_t((u128(k) * 65536u * 1000000000u + 1193181u) / 1193182u); }

uint32_t bios_ticks() {
    const uint8_t* p = mem(uint32_t(kBiosSeg) * 16 + kBdaTicks);
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

void advance_ns(uint64_t ns) {
    if (core.cfg.clock != ClockKind::virtual_clock) return;
    uint64_t target = detail::time_state.virtual_ns + ns;
    // Deliver every event on the way, in order, as if the program were polling.
    uint64_t previous = UINT64_MAX;
    while (true) {
        reschedule();
        detail::recompute_schedule();
        uint64_t due = core.next_due_ns;
        if (due > target || due == previous) break;  // done, or stuck until interrupts are enabled
        previous = due;
        if (due > detail::time_state.virtual_ns) detail::time_state.virtual_ns = due;
        detail::service_due(detail::time_state.virtual_ns);
        if (detail::point_count.interrupt_flag) detail::dispatch_pending();
    }
    // A handler that waited on the way (a resident pop-up) may have taken
    // time past the target; time never runs back.
    if (detail::time_state.virtual_ns < target) detail::time_state.virtual_ns = target;
    detail::service_due(detail::time_state.virtual_ns);
    if (detail::point_count.interrupt_flag) detail::dispatch_pending();
}

void advance_ticks(uint32_t n) {
    uint64_t target_tick = core.ticks_raised + n;
    uint64_t target = tick_time_ns(target_tick);
    if (target > detail::time_state.virtual_ns) advance_ns(target - detail::time_state.virtual_ns);
}

// An empty 8086 counting loop at 4.77 MHz: DEC CX / JNZ takes about 19 clocks.
constexpr uint64_t kLoopStepNs = 4000;

void cpu_loop(uint32_t steps) {
    note_activity();
    uint64_t target = now_ns() + uint64_t(steps) * kLoopStepNs;
    if (core.cfg.clock == ClockKind::virtual_clock) {
        advance_ns(target - detail::time_state.virtual_ns);
        return;
    }
    // On the host the loop sleeps through its time, taking interrupts on the way.
    while (now_ns() < target) {
        interrupt_point();
        detail::sleep_until(target);
    }
}

namespace detail {

// The BIOS timer interrupt: count the tick, midnight, user hook 1Ch, EOI.
static void bios_int08(Regs&) {
    uint32_t t = bios_ticks() + 1;
    uint8_t* p = mem(uint32_t(kBiosSeg) * 16 + kBdaTicks);
    if (t >= kTicksPerDay) {
        t = 0;
        *mem(uint32_t(kBiosSeg) * 16 + kBdaMidnight) = 1;
    }
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(t >> (8 * i));
    Regs r;
    call_handler(get_vector(0x1C), r);
    out8(0x20, 0x20);
}

struct TimerDevice : Device {
    // While a tick waits to be taken no further one can be raised.
    uint64_t next_event_ns() override { return (detail::pic.irr & 1) ? UINT64_MAX : core.next_tick_ns; }
    void service(uint64_t now) override {
        // One request at a time; owed ticks follow as soon as the last was taken.
        if (now >= core.next_tick_ns && !(detail::pic.irr & 1)) {
            ++core.ticks_raised;
            core.next_tick_ns = tick_time_ns(core.ticks_raised + 1);
            irq_raise(0);
            irq_lower(0);
        }
    }
};

static TimerDevice timer_device;

void timer_init() {
    core.ticks_raised = 0;
    core.next_tick_ns = tick_time_ns(1);
    uint8_t* p = mem(uint32_t(kBiosSeg) * 16 + kBdaTicks);
    uint32_t t = core.cfg.start_tick % kTicksPerDay;
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(t >> (8 * i));
    set_vector(0x08, register_handler(bios_int08, 0xF000));
    add_device(&timer_device);
}

}  // namespace detail
}  // namespace pc
