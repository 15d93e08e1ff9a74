#include "platform/host/uucp_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace pc::host {

namespace {

// MOLVANE_LOCKDIR when set, else /var/lock (minicom's and picocom's) for a
// serial device when that folder is writable. Pseudo-terminals get none: each
// pair belongs to the program that made it, and their numbers are reused so
// quickly that a lock left by a killed run would refuse a stranger's pty.
std::string lock_dir(const std::string& path) {
    const char* v = std::getenv("MOLVANE_LOCKDIR");
    if (v && *v) return v;
    if (path.rfind("/dev/", 0) != 0 || path.rfind("/dev/pts/", 0) == 0 || path == "/dev/ptmx") return "";
    return access("/var/lock", W_OK) == 0 ? "/var/lock" : "";
}

// The pid a lock file holds (ASCII, or the 4-byte binary form of old UUCP); 0 when unreadable.
long read_owner(const std::string& file) {
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char buf[32] = {};
    ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    if (n == 4 && (buf[0] < '0' || buf[0] > '9') && buf[0] != ' ') {
        int32_t pid = 0;
        std::memcpy(&pid, buf, 4);
        return pid;
    }
    return n > 0 ? std::strtol(buf, nullptr, 10) : 0;
}

bool alive(long pid) { return pid > 0 && (kill(pid_t(pid), 0) == 0 || errno == EPERM); }

}  // namespace

bool UucpLock::take(const std::string& path, std::string& error) {
    release();
    const std::string dir = lock_dir(path);
    if (dir.empty()) return true;
    size_t slash = path.rfind('/');
    std::string file = dir + "/LCK.." + (slash == std::string::npos ? path : path.substr(slash + 1));
    for (int attempt = 0; attempt < 2; ++attempt) {
        int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            char text[16];
            int n = std::snprintf(text, sizeof text, "%10ld\n", long(getpid()));
            bool written = write(fd, text, size_t(n)) == n;
            close(fd);
            if (!written) {
                unlink(file.c_str());
                return true;  // a full disk: flock still guards the line
            }
            file_ = file;
            return true;
        }
        if (errno != EEXIST) return true;  // no lock directory, or not ours to write
        long owner = read_owner(file);
        if (owner == long(getpid())) return true;
        if (alive(owner)) {
            error = "locked by process " + std::to_string(owner) + " (" + file + ")";
            return false;
        }
        unlink(file.c_str());  // stale: its process is gone
    }
    return true;
}

void UucpLock::release() {
    if (file_.empty()) return;
    if (read_owner(file_) == long(getpid())) unlink(file_.c_str());
    file_.clear();
}

}  // namespace pc::host
