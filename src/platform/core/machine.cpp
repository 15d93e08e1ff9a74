// Machine reset, configuration, statistics and the console sink.
#include <sys/prctl.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/core/machine_state.h"

namespace pc {
namespace detail {
Core core;
void clear_memory();
}  // namespace detail
using detail::core;

namespace {
// The list is a function-local static, so a hook added while other files' globals are still being
// constructed finds it ready.
std::vector<InitHook>& init_hooks() {
    static std::vector<InitHook> hooks;
    return hooks;
}

void stdout_sink(const uint8_t* bytes, size_t n) {
    std::fwrite(bytes, 1, n, stdout);
    // The status line is written straight to stderr, so text left in stdout's buffer would come
    // out after it.
    std::fflush(stdout);
}
ConsoleSink console_sink = stdout_sink;
}  // namespace

void add_init_hook(InitHook hook) {
    for (InitHook h : init_hooks())
        if (h == hook) return;
    init_hooks().push_back(hook);
}

// The order matters: memory is mapped before it is cleared, and the ports are emptied before
// pic_init claims 0x20 and 0x21 again. Replacing core drops the device list, and the hooks run
// once that and the ports are fresh, so what they set up lasts until the next reset.
void reset_machine(const MachineConfig& cfg) {
    detail::map_memory();
    core = detail::Core{};
    detail::turn_wait = {};
    core.cfg = cfg;
    core.next_look = cfg.clock == ClockKind::host ? detail::kHostLookPoints : detail::kVirtualLookPoints;
    detail::point_count = {};
    detail::clear_memory();
    for (auto& p : detail::ports) p = {};
    detail::time_state = {cfg.clock == ClockKind::virtual_clock, 0, detail::host_monotonic_ns(), 0};
    if (cfg.clock == ClockKind::host) prctl(PR_SET_TIMERSLACK, 1000UL, 0, 0, 0);  // 1 us: paced lines keep time
    console_sink = stdout_sink;
    detail::pic_init();
    detail::bios_defaults_init();
    detail::timer_init();
    for (InitHook h : init_hooks()) h(cfg);
    detail::recompute_schedule();
}

const MachineConfig& config() { return core.cfg; }

MachineStats stats() {
    MachineStats s = core.stats;
    s.interrupt_points = detail::point_count.points;
    s.stis = detail::point_count.stis;
    return s;
}

void set_input_closed(bool closed) { core.input_closed = closed; }
bool input_closed() { return core.input_closed; }

void set_full_screen_available(bool available) { core.full_screen = available; }
bool full_screen_available() { return core.full_screen; }

namespace detail {
volatile sig_atomic_t end_signal = 0;
EndHook end_hook = nullptr;

void end_now() {
    int sig = end_signal;
    if (sig == 0 || end_hook == nullptr) return;
    EndHook hook = end_hook;
    // Cleared before the call, so an interrupt point reached inside the hook cannot start it
    // again; end_signal stays set for end_requested.
    end_hook = nullptr;  // once
    hook(sig);
}
}  // namespace detail

void set_end_hook(EndHook hook) { detail::end_hook = hook; }

void request_end(int sig) {
    detail::end_signal = sig;
    wake();
}

int end_requested() { return detail::end_signal; }

void set_console_sink(ConsoleSink sink) { console_sink = sink ? sink : stdout_sink; }
// The text must be noted before the status line returns, because the column decides whether it may
// be drawn. With 80 columns, 80 characters from column 0 leave the wrap pending, and the line
// waits for later text.
void console_out(const uint8_t* bytes, size_t n) {
    status_line_hide();
    console_sink(bytes, n);
    note_console_text(bytes, n);
    status_line_again();
}

}  // namespace pc
