// Device scheduling and the idle sleep: a program that polls with nothing to
// do sleeps in ppoll() until the next tick, device event or host input.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/core/machine_state.h"

namespace pc {
using detail::core;

namespace {
int wake_fd = -1;
constexpr uint64_t kFdPollIntervalNs = 100000;  // host input looked at every 0.1 ms while busy
constexpr uint64_t kMaxSleepNs = 100000000;     // never sleep blind for more than 0.1 s
}  // namespace

void reschedule() {
    core.schedule_dirty = true;
    core.refresh_all = true;
    detail::look_at_next_point();
}

void reschedule(Device* d) {
    core.schedule_dirty = true;
    detail::look_at_next_point();
    if (d->due_stale || core.refresh_all) return;
    if (core.stale_count == sizeof core.stale / sizeof core.stale[0]) {
        core.refresh_all = true;
        return;
    }
    d->due_stale = true;
    core.stale[core.stale_count++] = d;
}

void irq_reschedules_itself(uint8_t irq) { core.self_scheduling_irqs = uint8_t(core.self_scheduling_irqs | (1u << (irq & 7))); }

void add_device(Device* d) {
    if (std::find(core.devices.begin(), core.devices.end(), d) == core.devices.end()) core.devices.push_back(d);
    reschedule();
    core.next_fd_poll_ns = 0;
}

void remove_device(Device* d) {
    core.devices.erase(std::remove(core.devices.begin(), core.devices.end(), d), core.devices.end());
    if (detail::turn_wait.device == d) detail::turn_wait.device = nullptr;
    reschedule();
}

void wake() {
    if (wake_fd >= 0) {
        uint64_t one = 1;
        ssize_t n = write(wake_fd, &one, sizeof one);
        (void)n;
    }
}

namespace detail {
TurnWait turn_wait;

void turn_wanted_by_two() { core.refresh_all = true; }

// Reads again the next events that may have changed (all of them after a
// reschedule() without a device) and takes the earliest.
void recompute_schedule() {
    uint64_t due = core.next_due_ns;  // the earliest of all due_seen
    bool rescan = core.refresh_all;
    if (core.refresh_all) {
        for (Device* d : core.devices) {
            d->due_seen = d->next_event_ns();
            d->due_stale = false;
        }
    } else {
        for (uint32_t i = 0; i < core.stale_count; ++i) {
            Device* d = core.stale[i];
            uint64_t old = d->due_seen;
            d->due_seen = d->next_event_ns();
            d->due_stale = false;
            if (d->due_seen <= due)
                due = d->due_seen;
            else if (old <= due)
                rescan = true;  // the earliest moved later: another may be earliest now
        }
    }
    if (rescan) {
        due = UINT64_MAX;
        for (Device* d : core.devices) due = std::min(due, d->due_seen);
    }
    core.next_due_ns = due;
    core.stale_count = 0;
    core.schedule_dirty = false;
    core.refresh_all = false;
}

void service_due(uint64_t now) {
    if (core.in_service) return;
    if (core.schedule_dirty) recompute_schedule();
    begin_service();
    // A device's service may add or remove devices: walk a copy.
    Device* list[32];
    size_t n = std::min(core.devices.size(), sizeof list / sizeof list[0]);
    std::copy_n(core.devices.begin(), n, list);
    for (size_t i = 0; i < n; ++i)
        if (list[i]->due_seen <= now) {
            list[i]->service(now);
            reschedule(list[i]);
        }
    core.in_service = false;
    recompute_schedule();
}

// Polls the devices' host descriptors; timeout_ns < 0 means do not wait.
bool poll_fds(int64_t timeout_ns, uint64_t now) {
    core.next_fd_poll_ns = now + kFdPollIntervalNs;
    if (wake_fd < 0) wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    pollfd fds[33];
    Device* owners[33];
    nfds_t n = 0;
    bool wanted = false;
    for (Device* d : core.devices) {
        int fd = d->wait_fd();
        if (fd < 0 || n >= 32) continue;
        fds[n] = {fd, d->wait_events(), 0};
        wanted = wanted || fds[n].events != 0;
        owners[n++] = d;
    }
    // A busy look costs a system call: skip it while no device waits for its descriptor.
    if (timeout_ns < 0 && !wanted) {
        if (n == 0) core.next_fd_poll_ns = UINT64_MAX;  // nothing to look at until a device with a descriptor comes
        return false;
    }
    if (n == 0 && timeout_ns < 0) {
        core.next_fd_poll_ns = UINT64_MAX;  // nothing to look at until a device with a descriptor comes
        return false;
    }
    fds[n] = {wake_fd, POLLIN, 0};
    owners[n] = nullptr;
    timespec ts{0, 0};
    if (timeout_ns > 0) ts = {time_t(timeout_ns / 1000000000), long(timeout_ns % 1000000000)};
    int r = ppoll(fds, n + 1, &ts, nullptr);
    if (r <= 0) return false;
    if (fds[n].revents) {
        uint64_t v;
        ssize_t got = read(wake_fd, &v, sizeof v);
        (void)got;
    }
    bool any = false;
    for (nfds_t i = 0; i < n; ++i) any = any || fds[i].revents;
    if (!any || core.in_service) return false;
    begin_service();
    for (nfds_t i = 0; i < n; ++i)
        if (fds[i].revents) owners[i]->service(pc::now_ns());
    core.in_service = false;
    note_activity();
    reschedule();
    recompute_schedule();
    return true;
}

void sleep_until(uint64_t target_ns) {
    // Before a sleep every device is asked again: one that changed its timing
    // without saying so is not slept past.
    core.refresh_all = true;
    recompute_schedule();
    uint64_t wake_at = std::min(core.next_due_ns, target_ns);
    if (core.cfg.clock == ClockKind::virtual_clock) {
        // Host input still counts; otherwise time jumps straight to the next event.
        if (poll_fds(-1, detail::time_state.virtual_ns)) return;
        if (wake_at != UINT64_MAX && wake_at > detail::time_state.virtual_ns) detail::time_state.virtual_ns = wake_at;
        if (detail::time_state.virtual_ns > core.cfg.virtual_time_limit_ns) {
            std::fprintf(stderr, "virtual clock passed its limit: the program waits for something that never comes\n");
            std::abort();
        }
        service_due(detail::time_state.virtual_ns);
        return;
    }
    uint64_t now = now_ns();
    if (wake_at > now) {
        uint64_t span = std::min(wake_at - now, kMaxSleepNs);
        poll_fds(int64_t(span), now);
    }
    service_due(now_ns());
}

void idle_sleep() {
    ++core.stats.idle_sleeps;
    note_activity();
    sleep_until(UINT64_MAX);
    note_activity();
}

}  // namespace detail
}  // namespace pc
