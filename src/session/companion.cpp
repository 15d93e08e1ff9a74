// The companion's keep loop, its pop-up around the transfer run, the key
// hand-over to the child, and the signals it passes on.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "platform/devices/keyboard.h"
#include "platform/devices/line.h"
#include "platform/dos/dos.h"
#include "platform/host/host_keyboard.h"
#include "platform/host/modem_bridge.h"
#include "platform/host/renderer.h"
#include "platform/host/terminal.h"
#include "platform/pc.h"
#include "resident/resident.h"
#include "session/child_display.h"
#include "session/child_process.h"
#include "session/child_terminal.h"
#include "session/held_line.h"
#include "session/key_hand_over.h"
#include "session/session.h"
#include "settings/settings.h"

namespace session {

namespace {

// A child told to end gets this long before the next, stronger signal.
constexpr uint64_t kEndStepNs = 3'000'000'000;
// Keys pass at the keyboard controller's own pace, not a finger's.
constexpr uint64_t kTypingNs = 1'000'000;
// The longest the end waits for the child's last bytes to leave on the line.
constexpr int kModemDrainMs = 10000;

struct Companion {
    std::vector<std::string> command;
    std::vector<std::string> environment;
    void (*body)() = nullptr;
    int com = 0;  // the resident copy's port: its line is the companion's
    std::unique_ptr<pc::LineBackend> line;
    std::unique_ptr<pc::host::ModemBridge> bridge;  // one for each life of a resident copy
    bool bridged = false;
    ChildProcess child;
    ChildTerminal terminal;
    ChildDisplay display;
    uint32_t mirrored_tick = 0;
    bool removed = false;
    // Ending: the signal passed on, and when the next one goes.
    int end_stage = 0;
    uint64_t next_end_step_ns = 0;
};

Companion& companion() {
    static Companion c;
    return c;
}

volatile sig_atomic_t signal_taken = 0;
volatile sig_atomic_t child_changed = 0;

void on_end_signal(int sig) {
    signal_taken = sig;
    pc::wake();
}

void on_child(int) {
    child_changed = 1;
    pc::wake();
}

void install_signals() {
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sa.sa_handler = on_end_signal;
    for (int sig : {SIGHUP, SIGTERM, SIGINT, SIGQUIT}) sigaction(sig, &sa, nullptr);
    sa.sa_handler = on_child;
    sa.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    sigaction(SIGCHLD, &sa, nullptr);
}

void child_output(const char* bytes, size_t n) {
    Companion& c = companion();
    c.display.output(bytes, n);
    std::string replies = c.display.take_replies();
    if (!replies.empty()) c.terminal.send(reinterpret_cast<const uint8_t*>(replies.data()), replies.size());
}

// The pop-up: the child frozen, its modem holds its bytes, and the UART
// has the line for the transfer (open_port and close_port keep and give
// back its settings as on DOS).
void popup_around_body() {
    Companion& c = companion();
    c.child.stop();
    c.terminal.set_paused(true);
    // What lies under the status screen is the child's screen as it is now.
    c.display.mirror();
    if (c.bridged) {
        c.bridge->pause();
        pc::attach_line(c.com, c.line.get());
    }
    if (c.body) c.body();
    if (c.bridged) {
        pc::detach_line(c.com);
        c.bridge->resume();
    }
    c.terminal.set_paused(false);
    c.display.paint(true);
    c.child.resume();
}

// The child's modem: a pty passing bytes to and from the port's line.
void start_modem() {
    Companion& c = companion();
    int unread = -1;
    std::unique_ptr<pc::LineBackend> line = pc::take_line(c.com, &unread);
    if (!line) return;
    c.line = std::make_unique<HeldLine>(std::move(line), unread >= 0 ? std::string(1, char(unread)) : std::string());
    std::string error;
    c.bridge = std::make_unique<pc::host::ModemBridge>();
    if (!c.bridge->start(c.line.get(), error)) {
        std::fprintf(stderr, "molvane: %s\n", error.c_str());
        return;
    }
    c.bridged = true;
    pc::add_device(c.bridge.get());
    c.environment.push_back("MOLVANE_MODEM=" + c.bridge->path());
    const std::string note = "MOLVANE_MODEM=" + c.bridge->path() + "\r\n";
    pc::console_out(reinterpret_cast<const uint8_t*>(note.data()), note.size());
}

int com_of(uint16_t base) {
    static const uint16_t bases[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
    for (int i = 0; i < 4; ++i)
        if (bases[i] == base) return i + 1;
    return 1;
}

// SIGHUP and SIGTERM (and a SIGINT or SIGQUIT sent from outside) go to the
// child; one that ignores them gets SIGHUP, then SIGKILL.
void pass_on_signals() {
    Companion& c = companion();
    if (int sig = signal_taken) {
        signal_taken = 0;
        c.child.signal(sig);
        if (c.end_stage == 0) {
            c.end_stage = 1;
            c.next_end_step_ns = pc::now_ns() + kEndStepNs;
        }
    }
    if (c.end_stage > 0 && c.end_stage < 3 && pc::now_ns() >= c.next_end_step_ns) {
        c.child.signal(c.end_stage == 1 ? SIGHUP : SIGKILL);
        ++c.end_stage;
        c.next_end_step_ns = pc::now_ns() + kEndStepNs;
    }
}

void follow_resize() {
    Companion& c = companion();
    if (pc::host::terminal_take_resized()) {
        int rows = 0, columns = 0;
        if (pc::host::terminal_size(rows, columns)) {
            c.display.resize(rows, columns);
            c.child.resize(rows, columns);
        }
    }
    // Continued after a stop: the terminal may show anything.
    if (pc::host::terminal_take_resumed()) c.display.paint(true);
}

// The screen as the child left it, on the terminal at once and in video
// memory at most once a tick.
void show_child() {
    Companion& c = companion();
    c.display.paint(false);
    if (c.display.mirror_due() && pc::bios_ticks() != c.mirrored_tick) {
        c.mirrored_tick = pc::bios_ticks();
        c.display.mirror();
    }
}

int keep_loop(uint8_t) {
    Companion& c = companion();
    install_signals();
    start_modem();
    int rows = 24, columns = 80;
    pc::host::terminal_size(rows, columns);
    c.display.start(pc::host::renderer_active(), rows, columns);
    std::string error;
    if (!c.child.start(child_command(c.command), c.environment, error)) {
        c.display.end();
        std::fprintf(stderr, "molvane: %s\n", error.c_str());
        return 1;
    }
    c.terminal.attach(c.child.master(), child_output);
    hand_keys_to(&c.terminal);
    pc::host::host_keyboard_use_prefix(true);
    pc::keyboard_set_typing(kTypingNs, kTypingNs);
    for (;;) {
        pass_on_signals();
        if (child_changed) {
            child_changed = 0;
            if (c.child.reap()) break;
        }
        follow_resize();
        dos_console_wait();
        show_child();
        // "/quit" removed the resident copy: from here on a plain
        // pass-through, with no hot keys and no prefix key.
        if (quit_request && !c.removed) {
            c.removed = true;
            pc::host::host_keyboard_use_prefix(false);
        }
    }
    c.terminal.drain();
    // What the child sent to its modem before it ended still goes out, then
    // the line gives up what it holds.
    if (c.bridged) {
        c.bridge->drain(kModemDrainMs);
        c.line->drain();
    }
    c.display.paint(false);
    c.display.end();
    c.terminal.detach();
    if (c.bridged) pc::remove_device(c.bridge.get());
    c.bridged = false;
    c.bridge.reset();
    c.line.reset();
    hand_keys_to(nullptr);
    pc::host::host_keyboard_use_prefix(false);
    c.child.close_master();
    c.environment.clear();
    return c.child.status();
}

}  // namespace

void prepare_companion(const std::vector<std::string>& words, void (*popup_run_body)(), uint16_t port_base) {
    Companion& c = companion();
    c.com = com_of(port_base);
    c.command = words;
    c.body = popup_run_body;
    c.removed = false;
    c.end_stage = 0;
    popup_body = popup_around_body;
    pc::dos::set_keep_loop(keep_loop);
}

void add_child_environment(const std::string& name_value) { companion().environment.push_back(name_value); }

}  // namespace session
