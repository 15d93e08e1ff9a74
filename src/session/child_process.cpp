#include "session/child_process.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/host/terminal.h"

namespace session {

namespace {

// In the child between fork and exec: only async-signal-safe calls.
[[noreturn]] void exec_child(char* const* argv, char* const* envp) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // Dispositions the companion changed would otherwise be inherited as ignored.
    for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
    close_range(3, ~0u, 0);
    execvpe(argv[0], argv, envp);
    const char* why = strerror(errno);
    const char* parts[] = {"molvane: cannot run ", argv[0], ": ", why, "\r\n"};
    for (const char* p : parts) {
        ssize_t n = write(STDERR_FILENO, p, strlen(p));
        (void)n;
    }
    _exit(127);
}

}  // namespace

std::vector<std::string> child_command(const std::vector<std::string>& words) {
    if (!words.empty()) return words;
    const char* shell = std::getenv("SHELL");
    if (shell && *shell) return {shell};
    return {"/bin/sh"};
}

bool ChildProcess::start(const std::vector<std::string>& command, const std::vector<std::string>& extra_env,
                         std::string& error) {
    if (command.empty()) {
        error = "no program to run";
        return false;
    }
    // Everything the child needs is built before the fork.
    std::vector<std::string> env_strings;
    for (char** e = environ; e && *e; ++e) {
        bool replaced = false;
        for (const std::string& x : extra_env) {
            size_t eq = x.find('=');
            if (eq != std::string::npos && std::strncmp(*e, x.c_str(), eq + 1) == 0) replaced = true;
        }
        if (!replaced) env_strings.emplace_back(*e);
    }
    for (const std::string& x : extra_env) env_strings.push_back(x);
    std::vector<char*> envp, argv;
    for (std::string& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> words = command;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    termios modes{};
    termios* modes_p = nullptr;
    if (pc::host::terminal_original_modes(modes)) modes_p = &modes;
    winsize ws{};
    int rows = 24, columns = 80;
    pc::host::terminal_size(rows, columns);
    ws.ws_row = uint16_t(rows);
    ws.ws_col = uint16_t(columns);

    int master = -1;
    pid_t pid = forkpty(&master, nullptr, modes_p, &ws);
    if (pid < 0) {
        error = std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
        return false;
    }
    if (pid == 0) exec_child(argv.data(), envp.data());
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    fcntl(master, F_SETFD, FD_CLOEXEC);
    master_ = master;
    pid_ = pid;
    exited_ = stopped_ = false;
    status_ = 0;
    return true;
}

void ChildProcess::group_signal(int sig, bool foreground_first) {
    if (!running()) return;
    // The child leads its own session: its group is its pid. A job it runs
    // in the foreground of its terminal has a group of its own.
    pid_t fg = master_ >= 0 ? tcgetpgrp(master_) : -1;
    bool other = fg > 0 && fg != pid_;
    if (other && foreground_first) kill(-fg, sig);
    if (kill(-pid_, sig) != 0) kill(pid_, sig);
    if (other && !foreground_first) kill(-fg, sig);
}

void ChildProcess::stop() {
    if (stopped_ || !running()) return;
    // The shell first, so that it never sees its job stop and reports it.
    group_signal(SIGSTOP, false);
    stopped_ = true;
}

void ChildProcess::resume() {
    if (!stopped_) return;
    stopped_ = false;
    // The job goes on before the shell looks at it again.
    group_signal(SIGCONT, true);
}

void ChildProcess::signal(int sig) {
    if (!running()) return;
    if (stopped_) resume();
    group_signal(sig, true);
}

void ChildProcess::resize(int rows, int columns) {
    if (master_ < 0 || rows <= 0 || columns <= 0) return;
    winsize ws{};
    ws.ws_row = uint16_t(rows);
    ws.ws_col = uint16_t(columns);
    ioctl(master_, TIOCSWINSZ, &ws);  // the kernel tells the child's foreground with SIGWINCH
}

bool ChildProcess::reap() {
    if (pid_ <= 0) return false;
    if (exited_) return true;
    int st = 0;
    pid_t r = waitpid(pid_, &st, WNOHANG);
    if (r != pid_) return false;
    exited_ = true;
    stopped_ = false;
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : WIFSIGNALED(st) ? 128 + WTERMSIG(st) : 1;
    return true;
}

void ChildProcess::close_master() {
    if (master_ >= 0) close(master_);
    master_ = -1;
}

}  // namespace session
