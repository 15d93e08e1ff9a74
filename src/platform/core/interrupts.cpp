// Vector table, handler registry, software and hardware interrupts.
#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "platform/core/machine_state.h"

namespace pc {
using detail::core;

namespace {
struct Registry {
    std::unordered_map<uint32_t, IntHandler> by_address;
    std::unordered_map<uint16_t, uint16_t> next_offset;  // per segment
    // The addresses called most (int 16h, 28h, the receive interrupt) are
    // looked up on every call: keep the last ones found.
    struct Hit {
        uint32_t linear = UINT32_MAX;
        IntHandler handler = nullptr;
    };
    Hit recent[16];
    IntHandler empty[8] = {};  // mark_empty_routine's
};
Registry& registry() {
    static Registry r;
    return r;
}

}  // namespace

FarPtr register_handler(IntHandler h, uint16_t seg) {
    auto& reg = registry();
    // The same routine in the same segment keeps its one address.
    for (const auto& [lin, fn] : reg.by_address)
        if (fn == h && (lin >> 4) >= seg && (lin >> 4) < uint32_t(seg) + 0x1000) {
            uint16_t off = uint16_t(lin - (uint32_t(seg) << 4));
            return far(seg, off);
        }
    uint16_t& next = reg.next_offset[seg];
    if (next == 0) next = 0x0100;
    FarPtr p = far(seg, next);
    next = uint16_t(next + 0x10);
    reg.by_address[p.linear()] = h;
    for (auto& hit : reg.recent) hit = {};
    for (auto& hit : detail::vector_hits) hit = {};
    return p;
}

IntHandler handler_at(FarPtr p) {
    auto& reg = registry();
    uint32_t lin = p.linear();
    Registry::Hit& hit = reg.recent[(lin >> 4) & 15];
    if (hit.linear == lin) return hit.handler;
    auto it = reg.by_address.find(lin);
    IntHandler h = it == reg.by_address.end() ? nullptr : it->second;
    hit = {lin, h};
    return h;
}

FarPtr get_vector(uint8_t n) {
    const uint8_t* v = mem(uint32_t(n) * 4);
    return far(uint16_t(v[2] | (v[3] << 8)), uint16_t(v[0] | (v[1] << 8)));
}

void set_vector(uint8_t n, FarPtr p) {
    uint8_t* v = mem(uint32_t(n) * 4);
    v[0] = uint8_t(p.off);
    v[1] = uint8_t(p.off >> 8);
    v[2] = uint8_t(p.seg);
    v[3] = uint8_t(p.seg >> 8);
    note_activity();
}

void call_handler(FarPtr p, Regs& r) {
    if (IntHandler h = handler_at(p)) detail::call_software_routine(h, r);  // none: a bare IRET
}

void mark_empty_routine(IntHandler h) {
    auto& reg = registry();
    for (IntHandler& e : reg.empty) {
        if (e == h) return;
        if (!e) {
            e = h;
            for (auto& hit : detail::vector_hits) hit = {};
            return;
        }
    }
}

namespace detail {
VectorHit vector_hits[256];

IntHandler find_vector_handler(uint8_t n, uint64_t key) {
    IntHandler h = handler_at(get_vector(n));
    for (IntHandler e : registry().empty)
        if (h && e == h) h = nullptr;  // as a bare IRET
    vector_hits[n] = {key, h};
    return h;
}
}  // namespace detail

StackRegs stack_regs() { return core.stack; }
void set_stack_regs(StackRegs s) { core.stack = s; }


void sti() {
    ++detail::point_count.stis;
    detail::point_count.interrupt_flag = true;
    if (detail::turn_wait.point != UINT64_MAX) {
        detail::turn_wait.point = 0;
        detail::look_at_next_point();
    }
    if (detail::pic.irr & ~detail::pic.imr) detail::look_at_next_point();
    interrupt_point();
}


namespace detail {

// Takes the highest-priority request that is unmasked and outranks
// everything in service, while the flag is set. A receive interrupt is taken
// for every byte: the handler is called here directly, not through
// call_software_routine, the flag being known to be set.
[[gnu::always_inline]] inline void take_requests() {
    PointCount& c = point_count;
    while (c.interrupt_flag) {
        uint8_t pending = uint8_t(detail::pic.irr & ~detail::pic.imr);
        if (!pending) return;
        uint8_t bit = uint8_t(pending & -pending);
        // An equal or higher one in service holds it back.
        if (detail::pic.isr & uint8_t(bit | (bit - 1))) return;
        unsigned irq = unsigned(__builtin_ctz(bit));
        detail::pic.irr = uint8_t(detail::pic.irr & ~bit);
        detail::pic.isr = uint8_t(detail::pic.isr | bit);
        ++core.stats.hw_interrupts;
        note_activity();
        if (IntHandler h = vector_handler(uint8_t(8 + irq))) {
            // IRQ pushes the flags and clears IF; IRET pops them again.
            c.interrupt_flag = false;
            ++core.hw_depth;
            // The request taken, the handler's own points need not look again.
            set_slow_point();
            Regs r;
            h(r);
            --core.hw_depth;
            c.interrupt_flag = true;
            if (detail::pic.irr & ~detail::pic.imr) look_at_next_point();
        }
        if (irq == 0 || !(core.self_scheduling_irqs & bit)) reschedule();
    }
}

void dispatch_pending() { take_requests(); }

}  // namespace detail

namespace detail {
PointCount point_count;

// Only what interrupt_point() cannot decide by counting.
void interrupt_point_slow() {
    PointCount& c = point_count;
    if (core.in_service) return;
    if (c.points >= detail::turn_wait.point) {
        // The program had its turn: the device that waited for it is served
        // at once (a receive interrupt taken at this very point).
        detail::turn_wait.point = UINT64_MAX;
        Device* d = detail::turn_wait.device;
        detail::turn_wait.device = nullptr;
        if (d) {
            begin_service();
            bool same_timing = d->turn(recent_ns());
            core.in_service = false;
            if (!same_timing) {
                reschedule(d);
            } else if (c.interrupt_flag && c.points < core.next_look && !core.schedule_dirty && !end_signal) {
                // The usual turn: the device raised its request (a byte in
                // the receive register) and nothing else is due at this point.
                take_requests();
                if (++c.idle > kIdlePoints) idle_sleep();
                set_slow_point();
                return;
            }
        }
    }
    if (end_signal) end_now();
    bool host = core.cfg.clock == ClockKind::host;
    if (host && core.hw_depth > 0 && !detail::point_count.interrupt_flag) {
        // In a hardware interrupt's handler, the flag still clear: nothing can
        // be delivered before it returns, and what it changed is looked at then.
        if (++c.idle > kIdlePoints) idle_sleep();
        c.slow_at = counted_slow_point(c);
        return;
    }
    // Points come a few nanoseconds apart and reading the host clock costs
    // more than many of them: look at it on every 128th one (about a
    // microsecond when busy), and at once when a device's timing changed. The
    // virtual clock costs nothing to read: it is looked at every eighth.
    bool look = c.points >= core.next_look;
    if (look) {
        uint64_t step = host ? kHostLookPoints : kVirtualLookPoints;
        core.next_look = c.points - c.points % step + step;
    }
    if (core.schedule_dirty && !look && host) {
        // A device's timing changed between two looks (the receive register
        // was read, a byte was written): what fell due by the last reading of
        // the clock is serviced without a new one; the rest waits for the look.
        recompute_schedule();
        if (core.next_due_ns <= detail::time_state.last_now_ns) service_due(detail::time_state.last_now_ns);
    } else if (core.schedule_dirty || look) {
        uint64_t now = now_ns();
        if (now >= core.next_due_ns || core.schedule_dirty) service_due(now);
        if (now >= core.next_fd_poll_ns) {
            // Now and then every device is asked again, as before a sleep.
            reschedule();
            poll_fds(-1, now);
        }
    }
    if (detail::point_count.interrupt_flag && (detail::pic.irr & ~detail::pic.imr)) dispatch_pending();
    if (++c.idle > kIdlePoints) idle_sleep();
    set_slow_point();
}

}  // namespace detail

}  // namespace pc
