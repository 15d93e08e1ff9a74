// Choosing and opening the line of a COM port from its description.
#include "platform/host/line_open.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/host/line_backends.h"
#include "platform/host/terminal.h"
#include "platform/pc.h"

namespace pc::host {

namespace {

// Turns a text description into an open line. The part before the first comma picks the back end
// and the rest is parsed as option words. open_configured_line() settles which description applies
// and passes it to open_line(), which calls a factory or, for a single descriptor, line_from_fd().
// A failure is printed, recorded and replaced by a dead line, so the caller gets a back end either
// way. The settings are shared by all ports and read while a line is being opened, so their
// setters must run before that.
bool locking_state = true;
std::string problems;
std::string notes;

// Goes into both texts: problems holds failures alone, while notes holds them in order among the
// messages note() keeps.
void report(int com, const std::string& device, const std::string& reason) {
    std::string line = "COM" + std::to_string(com) + " (" + device + ") cannot be opened: " + reason;
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    problems += line;
    problems += '\n';
    notes += line;
    notes += '\n';
}

// With keep false the text reaches stderr but not line_notes(). The waiting prompt uses this,
// since it is out of date once the wait ends.
void note(const std::string& text, bool keep = true) {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    if (!keep) return;
    notes += text;
    notes += '\n';
}

// Splits "HOST:PORT" (HOST may be "[v6 address]"); host is empty when only a port is given.
bool split_host_port(const std::string& s, std::string& host, std::string& port) {
    // "[::1]:5000" gives host "::1" and port "5000". A bracket with no colon and port behind it is
    // refused.
    if (!s.empty() && s[0] == '[') {
        size_t close = s.find(']');
        if (close == std::string::npos) return false;
        host = s.substr(1, close - 1);
        if (close + 1 == s.size()) return false;
        if (s[close + 1] != ':') return false;
        port = s.substr(close + 2);
    } else {
        // The last colon separates the port, so "localhost:5000" splits there, and a bare "5000"
        // is taken as the port with an empty host.
        size_t colon = s.rfind(':');
        if (colon == std::string::npos) {
            host.clear();
            port = s;
        } else {
            host = s.substr(0, colon);
            port = s.substr(colon + 1);
        }
    }
    // The length test comes before atoi so that the number stays within an int: "65535" passes,
    // "65536" and "123456" do not. Port 0 passes too.
    return !port.empty() && port.find_first_not_of("0123456789") == std::string::npos && port.size() <= 5 &&
           std::atoi(port.c_str()) <= 65535;
}

// ESC, Ctrl-C or q typed on the terminal, or a request to end the program,
// gives up the wait for a peer: the port then reads as a lost carrier.
bool wait_for_peer_or_key(host::ListenLine& l) {
    // Keys count only in raw mode, where they arrive without Enter, and only in the foreground,
    // because a background read from the terminal can stop the process.
    const bool keys = isatty(STDIN_FILENO) && host::terminal_raw_active() && host::terminal_in_foreground();
    for (;;) {
        // Waiting in slices of 200 ms lets a key or a request to end be noticed between them.
        if (l.wait_for_peer(200)) return true;
        if (pc::end_requested()) return false;
        if (!keys) continue;
        pollfd p{STDIN_FILENO, POLLIN, 0};
        // Polls without waiting, so that the read below runs only when input is there and cannot
        // hold up the accept loop.
        if (poll(&p, 1, 0) <= 0) continue;
        uint8_t buf[64];
        ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        // A lone ESC is the key; ESC with more behind it is a sequence (an arrow).
        if (n == 1 && (buf[0] == 0x1B || buf[0] == 0x03 || buf[0] == 'q')) return false;
        // Of several bytes read together only the first is judged: "qx" gives up, while an arrow
        // key (1B 5B 41) matches neither test and the wait goes on.
        if (n > 1 && (buf[0] == 0x03 || buf[0] == 'q')) return false;
    }
}

// A descriptor number that is open, or -1.
int descriptor(const std::string& n) {
    // At most six digits, which keeps atoi in range. Empty text, as from "fd:", and "1x" both give
    // -1.
    if (n.empty() || n.find_first_not_of("0123456789") != std::string::npos || n.size() > 6) return -1;
    int fd = std::atoi(n.c_str());
    return fcntl(fd, F_GETFD) < 0 ? -1 : fd;
}

// Both descriptors are the same terminal (a serial port handed over on stdin and stdout).
bool same_terminal(int a, int b) {
    struct stat sa {
    }, sb{};
    // st_rdev names the device behind the descriptor, so 0 and 1 match when both lead to the same
    // tty although their numbers differ.
    return isatty(a) && isatty(b) && fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_rdev == sb.st_rdev;
}

}  // namespace

void set_line_locking(bool on) { locking_state = on; }
namespace {
bool untouched_state = false;
}
void set_lines_untouched(bool on) { untouched_state = on; }
bool lines_untouched() { return untouched_state; }
bool line_locking() { return locking_state; }
const std::string& line_problems() { return problems; }
const std::string& line_notes() { return notes; }

namespace {
std::string run_line;
uint32_t run_line_speed = 0;
}  // namespace

void set_run_line(const std::string& desc) { run_line = desc; }
void set_run_line_speed(uint32_t bps) { run_line_speed = bps; }

std::unique_ptr<LineBackend> open_configured_line(int com) {
    std::string name = "MOLVANE_COM" + std::to_string(com);
    const char* v = std::getenv(name.c_str());
    // The run line wins, then a non-empty environment variable, then the default device, numbered
    // one lower than the port: COM1 becomes /dev/ttyS0.
    std::string desc = !run_line.empty() ? run_line : v && *v ? v : "/dev/ttyS" + std::to_string(com - 1);
    // The last rate word of a description counts.
    if (run_line_speed) desc += "," + std::to_string(run_line_speed);
    return open_line(com, desc);
}

std::unique_ptr<LineBackend> open_line(int com, const std::string& desc) {
    // Without a comma find() gives npos, and substr(0, npos) takes the whole text as the device.
    // The option words are parsed before a device is opened or a connection made.
    size_t comma = desc.find(',');
    std::string what = desc.substr(0, comma);
    std::string words = comma == std::string::npos ? std::string() : desc.substr(comma + 1);
    LineOptions opt;
    std::string error;
    if (!parse_line_options(words, opt, error)) {
        report(com, desc, error);
        return make_dead_line();
    }

    std::unique_ptr<LineBackend> line;
    std::string device = what;
    // rfind with position 0 matches only at the start of the text, so this is a prefix test.
    if (what.rfind("tcp:", 0) == 0) {
        std::string host, port;
        // "tcp:5000" splits without error but leaves the host empty, which a connection cannot
        // use. The listen branch accepts that form.
        if (!split_host_port(what.substr(4), host, port) || host.empty()) {
            error = "expected tcp:HOST:PORT";
        } else {
            line = make_tcp_line(com, host, port, opt, error);
        }
    } else if (what.rfind("listen:", 0) == 0) {
        std::string addr, port;
        if (!split_host_port(what.substr(7), addr, port)) {
            error = "expected listen:[ADDR:]PORT";
        } else if (auto l = make_listen_line(com, addr, port, opt, error)) {
            if (!opt.nowait) {
                // The port is asked of the line, not copied from the text: for port 0 the system
                // picks one, and the peer needs the real number.
                std::string where = (addr.empty() ? std::string("127.0.0.1") : addr) + ":" + std::to_string(l->port());
                note("COM" + std::to_string(com) + ": waiting for a connection on " + where + " (ESC gives up) ...",
                     false);
                if (!wait_for_peer_or_key(*l)) {
                    // Giving up is kept as a note but not as a problem. Returning here destroys
                    // the listening line, which closes its socket.
                    note("COM" + std::to_string(com) + ": no connection on " + where + ": the wait was given up");
                    return make_dead_line();
                }
            }
            line = std::move(l);
        }
    } else if (what == "pty") {
        if (auto p = make_pty_line(com, opt, error)) {
            note("COM" + std::to_string(com) + " is the pty " + p->path());
            line = std::move(p);
        }
    } else if (what.rfind("fd:", 0) == 0) {
        // "fd:N", or "fd:IN:OUT" for a pair of descriptors.
        std::string fds = what.substr(3);
        size_t colon = fds.find(':');
        int in = descriptor(fds.substr(0, colon));
        // A single number serves both directions and so takes the in == out branch below.
        int out = colon == std::string::npos ? in : descriptor(fds.substr(colon + 1));
        if (in < 0 || out < 0) {
            error = "not an open descriptor";
        } else if (in == out) {
            // line_from_fd() parses the words again and reports its own failures, returning a dead
            // line. The null check at the end therefore does not report them twice.
            line = line_from_fd(com, in, words);
        } else if (opt.nullmodem) {
            error = "the nullmodem framing needs one descriptor";
        } else if (same_terminal(in, out)) {
            // One descriptor is enough for a terminal, and going through line_from_fd() gives it
            // tty handling, which a pair of pipes would not have.
            close(out);
            line = line_from_fd(com, in, words);
        } else {
            line = make_pipe_pair_line(com, in, out, what, opt);
        }
    } else if (what.empty()) {
        error = "no device named";
    } else {
        // Whatever matched no prefix is taken as a device path.
        line = make_tty_line(com, what, opt, error);
    }
    if (!line) {
        report(com, device, error);
        return make_dead_line();
    }
    return line;
}

std::unique_ptr<LineBackend> line_from_fd(int com, int fd, const std::string& options) {
    LineOptions opt;
    std::string error;
    std::string label = "fd:" + std::to_string(fd);
    if (!parse_line_options(options, opt, error)) {
        report(com, label, error);
        // The descriptor belongs to this function from the call on, so it must be closed even when
        // no line is made.
        close(fd);
        return make_dead_line();
    }
    if (isatty(fd)) {
        auto line = make_tty_line_fd(com, fd, label, opt, error);
        // No close here: TtyLine::start() has already closed the descriptor on each of its failure
        // paths, and a second close could hit an unrelated file that got the same number.
        if (!line) {
            report(com, label, error);
            return make_dead_line();
        }
        return line;
    }
    return make_stream_line(com, fd, label, opt);
}

}  // namespace pc::host
