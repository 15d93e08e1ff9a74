// Internal state of the virtual PC core, shared by the core's own files only.
#pragma once

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <vector>

#include "platform/pc.h"

namespace pc::detail {

constexpr uint32_t kIdlePoints = 256;  // points without activity before the idle sleep
constexpr uint64_t kHostLookPoints = 128;
constexpr uint64_t kVirtualLookPoints = 8;

struct Core {
    MachineConfig cfg;
    StackRegs stack;
    int hw_depth = 0;

    // clock
    // (the machine time is in time_state)
    uint64_t ticks_raised = 0;  // timer ticks raised on IRQ 0 since reset
    uint64_t next_tick_ns = 0;

    // device scheduling
    std::vector<Device*> devices;
    uint64_t next_due_ns = 0;  // earliest of next tick and device events
    uint64_t next_fd_poll_ns = 0;
    bool schedule_dirty = true;  // some device's next event must be read again
    bool refresh_all = true;     // ... every device's
    Device* stale[32] = {};      // ... else those of these
    uint32_t stale_count = 0;
    uint8_t self_scheduling_irqs = 0;

    // idle detection (the points since the last activity are in point_count)
    uint64_t next_look = 0;  // the interrupt point that next looks at the clock
    bool in_service = false;

    MachineStats stats;
    bool input_closed = false;
    bool full_screen = false;
};

// Set by a signal handler; looked at on every interrupt point.
extern volatile sig_atomic_t end_signal;
void end_now();

extern Core core;

uint64_t host_monotonic_ns();
// The next point that must look at anything by counting alone: the clock's
// next look, the program's turn, or the idle count passing its limit.
inline uint64_t counted_slow_point(const PointCount& c) {
    uint64_t idle_limit = c.points + (c.idle < kIdlePoints ? kIdlePoints - c.idle : 0) + 1;
    return std::min({core.next_look, turn_wait.point, idle_limit});
}
// The point from which interrupt points must do more than count, from the
// machine's state as it is now. Inline: it is set again for every interrupt.
inline void set_slow_point() {
    PointCount& c = point_count;
    if (core.schedule_dirty || core.in_service || (c.interrupt_flag && (pic.irr & ~pic.imr))) {
        c.slow_at = 0;
        return;
    }
    c.slow_at = counted_slow_point(c);
}
// Device service runs with interrupt points only counted.
inline void begin_service() {
    core.in_service = true;
    look_at_next_point();
}

void recompute_schedule();
void service_due(uint64_t now);
bool poll_fds(int64_t timeout_ns, uint64_t now);
void idle_sleep();
void sleep_until(uint64_t target_ns);
void dispatch_pending();
void pic_init();
void timer_init();
void bios_defaults_init();

}  // namespace pc::detail
