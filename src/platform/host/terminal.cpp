#include "platform/host/terminal.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/pc.h"

namespace pc::host {

namespace {

// Everything the signal handlers touch is plain data set up beforehand.
termios saved_termios;
volatile sig_atomic_t have_saved = 0;
volatile sig_atomic_t raw_on = 0;
volatile sig_atomic_t screen_on = 0;
volatile sig_atomic_t resized = 0;
volatile sig_atomic_t resumed = 0;
char enter_seq[256];
size_t enter_len = 0;
char leave_seq[256];
size_t leave_len = 0;
bool handlers_installed = false;

void write_raw(const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(STDOUT_FILENO, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return;
        }
        p += w;
        n -= size_t(w);
    }
}

void apply_raw() {
    termios t = saved_termios;
    t.c_iflag &= ~tcflag_t(IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT);
    t.c_lflag &= ~tcflag_t(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSADRAIN, &t);
}

// The terminal's process group is ours (or the terminal is not our
// controlling one, where job control does not apply).
bool in_foreground(int fd) {
    pid_t group = tcgetpgrp(fd);
    return group == -1 || group == getpgrp();
}

// A process outside the terminal's foreground that changes its modes or
// writes to it gets SIGTTOU and stops until it is brought forward; a handler
// on its way out must never stop there, so SIGTTOU waits meanwhile.
struct TtouHeld {
    sigset_t old;
    TtouHeld() {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGTTOU);
        sigprocmask(SIG_BLOCK, &set, &old);
    }
    ~TtouHeld() { sigprocmask(SIG_SETMASK, &old, nullptr); }
};

// Async-signal-safe: only write(), tcsetattr() and sigprocmask().
void put_back() {
    TtouHeld held;
    if (screen_on) write_raw(leave_seq, leave_len);
    if (raw_on && have_saved) tcsetattr(STDIN_FILENO, TCSADRAIN, &saved_termios);
}

void reapply() {
    // Continued in the background ("bg"): the terminal belongs to the shell
    // until the next SIGCONT brings the program forward.
    if (!in_foreground(STDIN_FILENO)) return;
    if (raw_on && have_saved) apply_raw();
    if (screen_on) write_raw(enter_seq, enter_len);
}

constexpr int kEndGraceSeconds = 2;  // the orderly end's longest wait for an interrupt point
constexpr size_t kMaxEndCleanups = 4;
void (*end_cleanups[kMaxEndCleanups])() = {};
size_t end_cleanup_count = 0;

// Dies of `sig` with the terminal given back.
[[noreturn]] void die_of(int sig) {
    put_back();
    raw_on = 0;
    screen_on = 0;
    std::signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    std::raise(sig);
    _exit(128 + sig);  // SIGQUIT and the like may be ignored by inheritance
}

volatile sig_atomic_t ending_signal = 0;

void on_terminate(int sig) {
    int e = errno;
    // A second request, or nobody to end in order: at once.
    if (ending_signal != 0 || !pc::config().end_on_signals) die_of(ending_signal ? ending_signal : sig);
    ending_signal = sig;
    // Should the program sit in a host call that never reaches an interrupt
    // point, it still ends, a little later.
    alarm(kEndGraceSeconds);
    pc::request_end(sig);
    errno = e;
}

void on_grace_over(int) { die_of(ending_signal ? ending_signal : SIGTERM); }

// At an interrupt point: every file the program wrote gets what it holds
// (the receiver's checked data reaches its working file), then the screen and
// the terminal go back and the process ends of the signal.
void end_in_order(int sig) {
    for (size_t i = 0; i < end_cleanup_count; ++i) end_cleanups[i]();
    std::fflush(nullptr);
    die_of(sig);
}

void on_stop(int) {
    int e = errno;
    put_back();
    std::signal(SIGTSTP, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTSTP);
    std::raise(SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);  // the stop happens here
    // Continued: SIGCONT has put raw mode and the screen back.
    struct sigaction sa {};
    sa.sa_handler = on_stop;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTSTP, &sa, nullptr);
    errno = e;
}

void on_continue(int) {
    int e = errno;
    reapply();
    resumed = 1;
    pc::wake();
    errno = e;
}

void on_resize(int) {
    int e = errno;
    resized = 1;
    pc::wake();
    errno = e;
}

void install(int sig, void (*fn)(int)) {
    struct sigaction sa {};
    sa.sa_handler = fn;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(sig, &sa, nullptr);
}

void install_handlers() {
    if (handlers_installed) return;
    handlers_installed = true;
    for (int sig : {SIGHUP, SIGINT, SIGTERM, SIGQUIT}) install(sig, on_terminate);
    install(SIGALRM, on_grace_over);
    install(SIGTSTP, on_stop);
    install(SIGCONT, on_continue);
    install(SIGWINCH, on_resize);
    std::atexit(terminal_restore);
}

}  // namespace

void terminal_signals_init() {
    install_handlers();
    pc::set_end_hook(end_in_order);
}

void terminal_on_end(void (*cleanup)()) {
    for (size_t i = 0; i < end_cleanup_count; ++i)
        if (end_cleanups[i] == cleanup) return;
    if (end_cleanup_count < kMaxEndCleanups) end_cleanups[end_cleanup_count++] = cleanup;
}

bool terminal_in_foreground() {
    int fd = isatty(STDIN_FILENO) ? STDIN_FILENO : STDOUT_FILENO;
    return !isatty(fd) || in_foreground(fd);
}

bool stdin_is_terminal() { return isatty(STDIN_FILENO) == 1; }
bool stdout_is_terminal() { return isatty(STDOUT_FILENO) == 1; }

bool terminal_raw_input(bool on) {
    if (on == bool(raw_on)) return true;
    if (!on) {
        TtouHeld held;
        if (have_saved) tcsetattr(STDIN_FILENO, TCSADRAIN, &saved_termios);
        raw_on = 0;
        return true;
    }
    if (!stdin_is_terminal()) return false;
    if (!have_saved) {
        if (tcgetattr(STDIN_FILENO, &saved_termios) != 0) return false;
        have_saved = 1;
    }
    install_handlers();
    raw_on = 1;
    TtouHeld held;
    apply_raw();
    return true;
}

bool terminal_raw_active() { return raw_on; }

bool terminal_original_modes(termios& modes) {
    if (!have_saved) {
        if (!stdin_is_terminal() || tcgetattr(STDIN_FILENO, &modes) != 0) return false;
        return true;
    }
    modes = saved_termios;
    return true;
}

void terminal_set_screen_sequences(const std::string& enter, const std::string& leave) {
    // Never change them while the handlers may be using them.
    if (screen_on) return;
    enter_len = std::min(enter.size(), sizeof enter_seq);
    std::memcpy(enter_seq, enter.data(), enter_len);
    leave_len = std::min(leave.size(), sizeof leave_seq);
    std::memcpy(leave_seq, leave.data(), leave_len);
}

void terminal_screen(bool on) {
    if (on == bool(screen_on)) return;
    install_handlers();
    if (on) {
        screen_on = 1;
        write_raw(enter_seq, enter_len);
    } else {
        write_raw(leave_seq, leave_len);
        screen_on = 0;
    }
}

bool terminal_screen_active() { return screen_on; }

void terminal_restore() {
    put_back();
    raw_on = 0;
    screen_on = 0;
}

bool terminal_take_resized() {
    bool r = resized;
    resized = 0;
    return r;
}

bool terminal_take_resumed() {
    bool r = resumed;
    resumed = 0;
    return r;
}

bool terminal_size(int& rows, int& columns) {
    winsize ws{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) return false;
    rows = ws.ws_row;
    columns = ws.ws_col;
    return true;
}

bool terminal_write(const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(STDOUT_FILENO, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= size_t(w);
    }
    return true;
}

void terminal_bell() {
    if (stdout_is_terminal()) write_raw("\a", 1);
}

}  // namespace pc::host
