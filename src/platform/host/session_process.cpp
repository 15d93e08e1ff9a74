// Process identity from /proc/PID/stat: its state and its start time.
#include "platform/host/session_process.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace pc::host {

namespace {

struct ProcStat {
    bool known = false;
    char state = 0;
    uint64_t start = 0;
};

ProcStat read_stat(pid_t pid) {
    ProcStat st;
    std::string path = "/proc/" + std::to_string(pid) + "/stat";
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return st;
    char buf[1024];
    ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    if (n <= 0) return st;
    buf[n] = 0;
    // The command name may hold spaces and parentheses: the fields follow the last ')'.
    char* p = std::strrchr(buf, ')');
    if (!p || p[1] != ' ') return st;
    p += 2;
    st.state = *p;
    // The state is field 3, the start time field 22.
    for (int field = 3; field < 22 && p; ++field) {
        p = std::strchr(p, ' ');
        if (p) ++p;
    }
    if (!p) return st;
    st.start = std::strtoull(p, nullptr, 10);
    st.known = true;
    return st;
}

}  // namespace

uint64_t process_start(pid_t pid) {
    ProcStat st = read_stat(pid);
    return st.known ? st.start : 0;
}

bool process_alive(pid_t pid, uint64_t start) {
    if (pid <= 0) return false;
    if (kill(pid, 0) != 0 && errno == ESRCH) return false;
    ProcStat st = read_stat(pid);
    if (!st.known) return true;  // no /proc: the pid is all there is to go on
    if (st.state == 'Z' || st.state == 'X') return false;
    return start == 0 || st.start == start;
}

}  // namespace pc::host
