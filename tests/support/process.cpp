/*
 * Starts a child with stdout and stderr merged into one pipe and collects what it writes in
 * output_. status_ stays at -2 until the child has been reaped, by running() or by a timeout in
 * wait(), and then holds the final result. wait() alternates running() with drain(), because a
 * child that fills the pipe would block and never exit. The file and directory helpers below are
 * independent of this.
 */
#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace mvtest {

Process::Process(const std::vector<std::string>& argv, const Options& opt) {
    ::signal(SIGPIPE, SIG_IGN);  // a program that left must not take the test with it
    int out[2];
    int in[2];
    // Close-on-exec drops the pipe ends at exec, while the dup2 copies on 0, 1 and 2 survive.
    // Without it the child would hold the write end of its own stdin and never see end of file.
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(in, O_CLOEXEC) != 0) std::abort();
    pid_ = fork();
    if (pid_ == 0) {
        // With a group of its own, kill(-pid_) also reaches programs the child starts. The plain
        // kill beside it covers a child that has not got this far yet.
        setpgid(0, 0);
        if (opt.stdin_null) {
            int devnull = open("/dev/null", O_RDONLY);
            dup2(devnull, 0);
        } else {
            dup2(in[0], 0);
        }
        dup2(out[1], 1);
        dup2(out[1], 2);
        for (const auto& [k, v] : opt.env) setenv(k.c_str(), v.c_str(), 1);
        // Status 126 means the directory could not be entered, 127 that exec failed. _exit skips
        // the exit handlers and stdio buffers inherited from the test.
        if (!opt.cwd.empty() && chdir(opt.cwd.c_str()) != 0) _exit(126);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        // execv does not search PATH, and a relative argv[0] is resolved after the chdir above.
        execv(args[0], args.data());
        _exit(127);
    }
    // While the parent held this write end, reading the output would never reach end of file.
    close(out[1]);
    close(in[0]);
    out_fd_ = out[0];
    if (!opt.stdin_text.empty()) {
        ssize_t n = write(in[1], opt.stdin_text.data(), opt.stdin_text.size());
        (void)n;
    }
    if (opt.keep_stdin)
        in_fd_ = in[1];
    else
        close(in[1]);
}

void Process::send_input(const std::string& text) {
    if (in_fd_ < 0) return;
    ssize_t n = write(in_fd_, text.data(), text.size());
    (void)n;
}

void Process::close_input() {
    if (in_fd_ >= 0) close(in_fd_);
    in_fd_ = -1;
}

Process::~Process() {
    if (running()) {
        kill(-pid_, SIGKILL);
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (out_fd_ >= 0) close(out_fd_);
    close_input();
}

void Process::drain(int timeout_ms) {
    if (out_fd_ < 0) return;
    pollfd p{out_fd_, POLLIN, 0};
    while (poll(&p, 1, timeout_ms) > 0) {
        char buf[4096];
        ssize_t n = read(out_fd_, buf, sizeof buf);
        if (n <= 0) {
            close(out_fd_);
            out_fd_ = -1;
            return;
        }
        output_.append(buf, size_t(n));
        // Only the first poll waits; later rounds take what is already there.
        timeout_ms = 0;
    }
}

bool Process::running() {
    if (status_ != -2) return false;
    int st;
    pid_t r = waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
        // Exit 3 gives 3 and death by signal 9 gives -1009, clear of -1 for a timeout and -2 for
        // still unknown.
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1000 - WTERMSIG(st);
        return false;
    }
    return true;
}

int Process::wait(double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (running()) {
        if (std::chrono::steady_clock::now() > end) {
            kill(-pid_, SIGKILL);
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            status_ = -1;
            break;
        }
        drain(20);
    }
    // Output written just before the exit can still be in the pipe.
    drain(0);
    return status_;
}

void Process::signal(int sig) { kill(pid_, sig); }

const std::string& Process::output() {
    drain(0);
    return output_;
}

std::pair<int, std::string> run(const std::vector<std::string>& argv, const Options& opt, double seconds) {
    Process p(argv, opt);
    int st = p.wait(seconds);
    return {st, p.output()};
}

TempDir::TempDir() {
    char tmpl[] = "/tmp/molvane-test-XXXXXX";
    const char* d = mkdtemp(tmpl);
    if (!d) std::abort();
    path_ = d;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

// A file that cannot be opened reads as an empty string, which Cable relies on while polling.
std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void write_file(const std::string& path, const std::string& data) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << data;
}

bool file_exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

}  // namespace mvtest
