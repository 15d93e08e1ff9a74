// The session file: creating, checking, attaching, locking, the PSP records
// and the end of a session.
#include "platform/host/session_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/host/session_process.h"
#include "platform/pc.h"

namespace pc::host {

namespace {

// The header mapping covers file bytes 0 up to kArenaFirst and the arena runs from there to
// kArenaEnd, so a file offset equals a machine address. Both bounds are stored in the header and
// compared on attach.
constexpr uint32_t kArenaFirst = uint32_t(kDosFirstMcbSeg) * 16;
constexpr uint32_t kArenaEnd = uint32_t(kDosArenaEndSeg) * 16;
constexpr char kMagic[8] = {'M', 'O', 'L', 'V', 'S', 'E', 'S', 'S'};
constexpr uint32_t kVersion = 1;
constexpr const char* kFilePrefix = "molvane-session-";
// A lock is held for a few microseconds; one not given back within this
// long belongs to a process that cannot run (stopped): go on without it.
constexpr int kLockWaitMs = 10000;

// One record ties a PSP to a process. The start time goes with the pid so that a reused pid does
// not pass for the old owner.
struct PspOwner {
    uint16_t psp = 0;  // 0: a free entry
    uint16_t unused = 0;
    int32_t pid = 0;
    uint64_t start = 0;
};

// The file's first page; the arena part follows at its machine offset.
struct Header {
    // Processes read this layout straight from the shared mapping, so a change to it needs a new
    // kVersion. The fields before the owner table take 40 bytes; the 48 subtracted below leaves
    // room for them.
    char magic[8];
    uint32_t version;
    uint32_t arena_first;
    uint32_t arena_end;
    int32_t companion_pid;
    uint64_t companion_start;
    uint16_t shell;
    uint16_t unused[3];
    PspOwner owners[(kArenaFirst - 48) / sizeof(PspOwner)];
};
static_assert(sizeof(Header) <= kArenaFirst, "the header fits below the arena");

// What this process knows of its session. An fd of 0 or more is what being in a session means;
// creator decides who removes the file, and pid and start are what this process writes into owner
// entries.
struct Session {
    int fd = -1;
    Header* header = nullptr;
    std::string path;
    bool creator = false;
    int lock_depth = 0;
    bool locked = false;
    pid_t pid = 0;
    uint64_t start = 0;
};

Session& session() {
    static Session s;
    return s;
}

// Calls nest: only the outermost one takes the flock, so the arena code can lock again through
// kTable while a caller here already holds it. It tries up to 10000 times with a 1 ms pause, about
// ten seconds. After a timeout or another error it returns with locked still false, and the caller
// goes on.
void lock() {
    Session& s = session();
    if (s.lock_depth++ > 0) return;
    struct timespec pause {0, 1000000};
    for (int waited = 0; waited < kLockWaitMs; ++waited) {
        if (flock(s.fd, LOCK_EX | LOCK_NB) == 0) {
            s.locked = true;
            return;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) return;
        nanosleep(&pause, nullptr);
    }
}

// Must pair with lock(). After two lock() calls the first unlock() only brings the depth from 2 to
// 1; the second gives the flock back, if it was obtained at all.
void unlock() {
    Session& s = session();
    if (s.lock_depth == 0 || --s.lock_depth > 0) return;
    if (s.locked) flock(s.fd, LOCK_UN);
    s.locked = false;
}

bool owner_alive(const PspOwner& o) { return process_alive(o.pid, o.start); }

// Pass a nonzero PSP: 0 matches a free entry, not an owner.
PspOwner* entry_of(uint16_t psp) {
    for (PspOwner& o : session().header->owners)
        if (o.psp == psp) return &o;
    return nullptr;
}

// An existing entry for the PSP is overwritten first, so that a PSP does not get two entries.
// Otherwise the first free entry or one of a dead process is taken. False means that live
// processes hold the whole table.
bool claim(uint16_t psp) {
    Session& s = session();
    PspOwner* e = entry_of(psp);
    if (!e)
        for (PspOwner& o : s.header->owners)
            if (o.psp == 0 || !owner_alive(o)) {
                e = &o;
                break;
            }
    if (!e) return false;
    *e = {psp, 0, int32_t(s.pid), s.start};
    return true;
}

bool ours(uint16_t psp) {
    const PspOwner* e = entry_of(psp);
    return e && e->pid == session().pid && e->start == session().start;
}

void release(uint16_t psp) {
    if (PspOwner* e = entry_of(psp); e && ours(psp)) *e = {};
}

// A PSP without an entry is not gone: with no recorded process there is nothing to prove dead.
bool gone(uint16_t psp) {
    const PspOwner* e = entry_of(psp);
    return e && !owner_alive(*e);
}

const pc::dos::ArenaSharing kTable{lock, unlock, claim, release, ours};

void forget_dead_owners() {
    for (PspOwner& o : session().header->owners)
        if (o.psp != 0 && !owner_alive(o)) o = {};
}

// Undoes only the header mapping and the descriptor; the arena is unshared separately. The reset
// puts fd back to -1, which makes in_session() false.
void close_session() {
    Session& s = session();
    if (s.header) munmap(s.header, kArenaFirst);
    if (s.fd >= 0) close(s.fd);  // gives a held lock back too
    s = Session{};
}

Header* map_header(int fd) {
    void* p = mmap(nullptr, kArenaFirst, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    return p == MAP_FAILED ? nullptr : static_cast<Header*>(p);
}

bool header_valid(const Header& h) {
    return std::memcmp(h.magic, kMagic, sizeof kMagic) == 0 && h.version == kVersion && h.arena_first == kArenaFirst &&
           h.arena_end == kArenaEnd;
}

bool chain_whole() {
    std::vector<pc::dos::MemoryBlock> blocks;
    return pc::dos::walk_arena(blocks);
}

// Every PSP already in the arena other than DOS's and the shell's: an image
// loaded before the session began is this process's.
void claim_present_programs(uint16_t shell) {
    std::vector<pc::dos::MemoryBlock> blocks;
    pc::dos::walk_arena(blocks);
    // A program can own several blocks; the entry_of test claims it once.
    for (const auto& b : blocks)
        if (b.owner > kMcbOwnerDos && b.owner != shell && !entry_of(b.owner)) claim(b.owner);
}

bool usable_folder(const char* dir) {
    struct stat st {};
    return dir && dir[0] == '/' && stat(dir, &st) == 0 && S_ISDIR(st.st_mode);
}

// The pid in a session file's name, or 0 when the name is not one.
pid_t pid_in_name(std::string_view name) {
    std::string_view prefix = kFilePrefix;
    // At most nine digits are accepted, so the number fits a 32-bit pid. "molvane-session-1234"
    // builds up 1, 12, 123, 1234.
    if (name.substr(0, prefix.size()) != prefix || name.size() == prefix.size() || name.size() > prefix.size() + 9)
        return 0;
    pid_t pid = 0;
    for (char c : name.substr(prefix.size())) {
        if (c < '0' || c > '9') return 0;
        pid = pid * 10 + (c - '0');
    }
    return pid;
}

void refuse(const std::string& path, const char* why) {
    std::fprintf(stderr, "molvane: %s=%s: %s; not used\n", kSessionVariable, path.c_str(), why);
}

}  // namespace

std::string session_folder() {
    for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
        const char* dir = std::getenv(name);
        if (usable_folder(dir)) return dir;
    }
    return "/tmp";
}

int remove_stale_sessions(const std::string& folder) {
    DIR* d = opendir(folder.c_str());
    if (!d) return 0;
    int removed = 0;
    const pid_t self = getpid();
    while (const struct dirent* e = readdir(d)) {
        const pid_t pid = pid_in_name(e->d_name);
        if (pid == 0) continue;
        struct stat st {};
        if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != geteuid())
            continue;
        // Start stays 0 when the header cannot be read or does not match the name, and then the
        // pid alone decides. With a recorded start of 500, a process of the same pid that started
        // at 900 does not keep the file.
        uint64_t start = 0;
        int fd = openat(dirfd(d), e->d_name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            Header h{};
            if (pread(fd, &h, sizeof h, 0) == ssize_t(sizeof h) && header_valid(h) && h.companion_pid == pid)
                start = h.companion_start;
            close(fd);
        }
        // A file with this process's pid is left from an earlier process of that number.
        if (pid == self || !process_alive(pid, start)) {
            if (unlinkat(dirfd(d), e->d_name, 0) == 0) ++removed;
        }
    }
    closedir(d);
    return removed;
}

bool session_create(std::string& path, std::string& error) {
    if (in_session()) {
        error = "already inside a session";
        return false;
    }
    const std::string folder = session_folder();
    remove_stale_sessions(folder);
    path = folder + "/" + kFilePrefix + std::to_string(getpid());
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    // The message is built before close and unlink, which may change errno.
    auto fail = [&](const char* what) {
        error = path + ": " + what + ": " + std::strerror(errno);
        close(fd);
        unlink(path.c_str());
        return false;
    };
    if (fchmod(fd, 0600) != 0) return fail("chmod");
    // The extension reads as zeros, so every owner entry starts out free. Attaching requires
    // exactly this size.
    if (ftruncate(fd, kArenaEnd) != 0) return fail("size");
    // The arena as it is now goes into the file first: nothing loaded is lost.
    if (pwrite(fd, pc::mem(kArenaFirst), kArenaEnd - kArenaFirst, kArenaFirst) != ssize_t(kArenaEnd - kArenaFirst))
        return fail("write");
    Header* h = map_header(fd);
    if (!h) return fail("map");
    if (!pc::share_memory(fd, kArenaFirst, kArenaEnd)) {
        munmap(h, kArenaFirst);
        return fail("map");
    }
    // Filled before lock(), which needs the descriptor, and before claim(), which needs the
    // header, pid and start time.
    Session& s = session();
    s.fd = fd;
    s.header = h;
    s.path = path;
    s.creator = true;
    s.pid = getpid();
    s.start = process_start(s.pid);
    lock();
    uint16_t shell = chain_whole() ? pc::dos::shell_psp() : pc::dos::format_arena();
    std::memcpy(h->magic, kMagic, sizeof kMagic);
    h->version = kVersion;
    h->arena_first = kArenaFirst;
    h->arena_end = kArenaEnd;
    h->companion_pid = int32_t(s.pid);
    h->companion_start = s.start;
    h->shell = shell;
    claim_present_programs(shell);
    pc::dos::share_arena(&kTable, shell);
    unlock();
    return true;
}

bool session_attach_from_env() {
    const char* path = std::getenv(kSessionVariable);
    if (!path || !*path) return false;
    return session_attach(path);
}

bool session_attach(const std::string& path) {
    if (in_session()) return false;
    int fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP) refuse(path, "a symbolic link");
        return false;
    }
    struct stat st {};
    const char* unsafe = nullptr;
    // The checks use the open descriptor, so they apply to the very file that gets mapped. Mode
    // 0640 & 077 gives 040 and is refused; 0600 gives 0. The size is checked before mapping
    // because touching pages beyond a file's end raises SIGBUS.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        unsafe = "not a regular file";
    else if (st.st_uid != geteuid())
        unsafe = "owned by another user";
    else if ((st.st_mode & 077) != 0)
        unsafe = "open to other users";
    else if (st.st_size != off_t(kArenaEnd))
        unsafe = "not a session file";
    Header* h = unsafe ? nullptr : map_header(fd);
    if (!unsafe && h && !header_valid(*h)) unsafe = "not a session file";
    if (unsafe || !h) {
        if (unsafe) refuse(path, unsafe);
        if (h) munmap(h, kArenaFirst);
        close(fd);
        return false;
    }
    Session& s = session();
    s.fd = fd;
    s.header = h;
    s.path = path;
    s.pid = getpid();
    s.start = process_start(s.pid);
    lock();
    // A session whose companion is gone holds nothing to find.
    bool usable = process_alive(h->companion_pid, h->companion_start) && pc::share_memory(fd, kArenaFirst, kArenaEnd);
    // The chain can be checked only once the shared arena is in place, because the walk reads
    // machine memory.
    if (usable && !chain_whole()) {
        pc::unshare_memory();
        usable = false;
    }
    if (!usable) {
        unlock();
        close_session();
        pc::dos::format_arena();
        return false;
    }
    pc::dos::share_arena(&kTable, h->shell);
    // Blocks are reclaimed before the entries are cleared: gone() needs the dead owner's entry and
    // would answer false without it.
    pc::dos::reclaim_blocks(gone);
    forget_dead_owners();
    pc::dos::set_current_psp(h->shell);
    unlock();
    return true;
}

void session_end() {
    Session& s = session();
    if (s.fd < 0) return;
    lock();
    // The copy is taken before this process's blocks are freed, so it still holds the running
    // program.
    std::vector<uint8_t> own(kArenaEnd - kArenaFirst);
    std::memcpy(own.data(), pc::mem(kArenaFirst), own.size());
    pc::dos::reclaim_blocks(ours);
    for (PspOwner& o : s.header->owners)
        if (o.psp != 0 && o.pid == s.pid && o.start == s.start) o = {};
    if (s.creator) unlink(s.path.c_str());
    unlock();
    // The callbacks go before close_session(), as they use the header and descriptor. The copy is
    // written back only after unsharing, else it would overwrite the arena other processes use.
    pc::dos::share_arena(nullptr, 0);
    pc::unshare_memory();
    std::memcpy(pc::mem(kArenaFirst), own.data(), own.size());
    close_session();
}

// Unlike session_end(), this keeps no copy, so a program image already in the arena is not carried
// over.
void session_leave() {
    Session& s = session();
    if (s.fd < 0) return;
    lock();
    pc::dos::reclaim_blocks(ours);
    unlock();
    pc::dos::share_arena(nullptr, 0);
    pc::unshare_memory();
    close_session();
    pc::dos::format_arena();
}

bool in_session() { return session().fd >= 0; }

const std::string& session_path() { return session().path; }

}  // namespace pc::host
