#include "platform/host/stdio_line.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

namespace pc::host {

namespace {

// Copies of the caller's descriptors and their flags, to give back O_NONBLOCK
// (it belongs to the open file, which the caller shares).
int kept[2] = {-1, -1};
int kept_flags[2] = {0, 0};

void give_back_flags() {
    for (int i = 0; i < 2; ++i)
        if (kept[i] >= 0) fcntl(kept[i], F_SETFL, kept_flags[i]);
}

int dup_high(int fd) { return fcntl(fd, F_DUPFD_CLOEXEC, 3); }

}  // namespace

std::string take_stdio_line(bool& terminal, std::string& error) {
    int in = dup_high(0), out = dup_high(1);
    if (in < 0 || out < 0) {
        error = std::string("stdin and stdout must both be open: ") + std::strerror(errno);
        return "";
    }
    for (int i = 0; i < 2; ++i) {
        kept[i] = dup_high(i);
        kept_flags[i] = kept[i] >= 0 ? fcntl(kept[i], F_GETFL) : 0;
    }
    std::atexit(give_back_flags);

    int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    terminal = tty >= 0;
    if (terminal) {
        dup2(tty, 0);
        dup2(tty, 1);
        close(tty);
    } else {
        int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (null >= 0) {
            dup2(null, 0);
            close(null);
        } else {
            close(0);
        }
        dup2(2, 1);
    }
    // A peer that goes away is a lost carrier, not a fatal signal.
    std::signal(SIGPIPE, SIG_IGN);
    return "fd:" + std::to_string(in) + ":" + std::to_string(out) + ",handed";
}

}  // namespace pc::host
