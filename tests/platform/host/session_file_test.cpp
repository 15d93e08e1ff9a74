// The session: a companion process keeps the program resident in a shared
// DOS arena, and processes started later find it there, free their blocks
// at their end, and have the blocks of a process that is gone reclaimed.
// Every process here is a fork of the test with its own freshly booted
// machine; the test process itself never joins a session and reads the
// session file's chain straight from the file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "control/program_state.h"
#include "dos_client/dos_client.h"
#include "platform/boot.h"
#include "platform/dos/dos.h"
#include "platform/host/session_file.h"
#include "platform/pc.h"
#include "resident/resident.h"
#include "settings/settings.h"
#include "support/process.h"

namespace mvtest {
namespace {

using pc::host::session_attach;

constexpr int kBoundMs = 60000;

void boot_fresh() {
    reset_program_state();
    pc::MachineConfig cfg;
    cfg.clock = pc::ClockKind::virtual_clock;
    cfg.bell = false;
    pc::boot(cfg);
    pc::set_console_sink([](const uint8_t*, size_t) {});
}

// One byte or one line over a pipe, waited for with a generous bound.
bool read_byte(int fd, char& c) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, kBoundMs) != 1) return false;
    return read(fd, &c, 1) == 1;
}

std::string read_line(int fd) {
    std::string s;
    char c = 0;
    while (read_byte(fd, c) && c != '\n') s += c;
    return s;
}

void write_text(int fd, const std::string& s) { EXPECT_EQ(write(fd, s.data(), s.size()), ssize_t(s.size())); }

// A forked process: `body` runs on its own booted machine, and what it
// returns is its exit status. Talks over two pipes: to_child / from_child.
class Child {
  public:
    explicit Child(std::function<int(int in, int out)> body) {
        int a[2], b[2];
        EXPECT_EQ(pipe(a), 0);
        EXPECT_EQ(pipe(b), 0);
        pid_ = fork();
        if (pid_ == 0) {
            close(a[1]);
            close(b[0]);
            boot_fresh();
            _exit(body(a[0], b[1]));
        }
        close(a[0]);
        close(b[1]);
        to_ = a[1];
        from_ = b[0];
    }
    ~Child() {
        if (pid_ > 0 && status_ == -2) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(to_);
        close(from_);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    void send(char c) { write_text(to_, std::string(1, c)); }
    char receive() {
        char c = 0;
        EXPECT_TRUE(read_byte(from_, c));
        return c;
    }
    std::string receive_line() { return read_line(from_); }
    bool has_output() {
        pollfd p{from_, POLLIN, 0};
        return poll(&p, 1, 0) == 1;
    }
    // The exit status; -1 when it had to be killed after the bound.
    int wait() {
        for (int ms = 0; ms < kBoundMs; ms += 5) {
            int st = 0;
            if (waitpid(pid_, &st, WNOHANG) == pid_) {
                status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1000 - WTERMSIG(st);
                return status_;
            }
            usleep(5000);
        }
        return -1;
    }
    void kill_now() {
        kill(pid_, SIGKILL);
        wait();
    }
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
    int to_ = -1, from_ = -1;
    int status_ = -2;
};

// The companion: creates the session, loads the program and makes it
// resident with go_resident; its resident life serves commands: 'f' sets
// removal_failed, 'r' reports it, 'p' reports its PSP, 'q' ends the session.
struct Serve {
    static inline int in = -1, out = -1;
    static int loop(uint8_t) {
        write_text(out, pc::host::session_path() + "\n");
        char c = 0;
        while (read(in, &c, 1) == 1) {
            if (c == 'q') return 0;
            if (c == 'f') set_removal_failed(1);
            if (c == 'r') write_text(out, std::to_string(removal_failed()) + "\n");
            if (c == 'p') write_text(out, std::to_string(program_psp) + "\n");
        }
        return 0;
    }
};

int companion_body(int in, int out) {
    std::string path, error;
    if (!pc::host::session_create(path, error)) return 10;
    if (!start_program_image("", nullptr)) return 11;
    stay_resident = 1;
    Serve::in = in;
    Serve::out = out;
    pc::dos::set_keep_loop(Serve::loop);
    popup_body = [] {};
    int status = go_resident();
    pc::host::session_end();
    return status == 0 ? 0 : 12;
}

struct FileBlock {
    uint16_t mcb = 0;
    uint8_t type = 0;
    uint16_t owner = 0;
    uint16_t paragraphs = 0;
};

// The chain as the session file holds it; false when it is broken.
bool file_chain(const std::string& path, std::vector<FileBlock>& blocks) {
    blocks.clear();
    std::string bytes = read_file(path);
    if (bytes.size() < size_t(kDosArenaEndSeg) * 16) return false;
    auto u8 = [&](uint32_t a) { return uint8_t(bytes[a]); };
    auto u16 = [&](uint32_t a) { return uint16_t(u8(a) | (u8(a + 1) << 8)); };
    uint32_t mcb = kDosFirstMcbSeg;
    for (int i = 0; i < 0xA000 && mcb < kDosArenaEndSeg; ++i) {
        uint32_t a = mcb * 16;
        FileBlock b{uint16_t(mcb), u8(a), u16(a + kMcbOwnerOff), u16(a + kMcbSizeOff)};
        if (b.type != kMcbMiddle && b.type != kMcbLast) return false;
        blocks.push_back(b);
        mcb += uint32_t(b.paragraphs) + 1;
        if (b.type == kMcbLast) return mcb == kDosArenaEndSeg;
    }
    return false;
}

int blocks_owned_by(const std::string& path, uint16_t psp) {
    std::vector<FileBlock> blocks;
    EXPECT_TRUE(file_chain(path, blocks));
    int n = 0;
    for (const auto& b : blocks) n += b.owner == psp;
    return n;
}

// The owners other than DOS, the shell and free memory.
std::vector<uint16_t> program_owners(const std::string& path) {
    std::vector<FileBlock> blocks;
    EXPECT_TRUE(file_chain(path, blocks));
    std::vector<uint16_t> owners;
    // The shell owns the third block: DOS's, the shell's environment, the shell.
    const uint16_t shell = blocks.size() > 2 ? blocks[2].owner : 0;
    for (const auto& b : blocks)
        if (b.owner > kMcbOwnerDos && b.owner != shell) owners.push_back(b.owner);
    return owners;
}

pid_t dead_pid() {
    pid_t pid = fork();
    if (pid == 0) _exit(0);
    waitpid(pid, nullptr, 0);
    return pid;
}

class SessionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        boot_fresh();
        for (const char* v : {"XDG_RUNTIME_DIR", "TMPDIR", pc::host::kSessionVariable}) {
            const char* old = std::getenv(v);
            saved_.push_back({v, old ? old : "", old != nullptr});
        }
        setenv("XDG_RUNTIME_DIR", dir_.path().c_str(), 1);
        unsetenv(pc::host::kSessionVariable);
    }
    void TearDown() override {
        for (const auto& s : saved_) {
            if (s.set)
                setenv(s.name, s.value.c_str(), 1);
            else
                unsetenv(s.name);
        }
        EXPECT_FALSE(pc::host::in_session());
    }

    // A companion with its program resident; the session file's path.
    std::string start_companion(Child& c) {
        std::string path = c.receive_line();
        EXPECT_FALSE(path.empty());
        return path;
    }
    uint16_t companion_psp(Child& c) {
        c.send('p');
        return uint16_t(std::stoi(c.receive_line()));
    }

    // A later start: attached to `path` (none when empty), its image loaded,
    // then find_resident_copy. Status: 10 when attached, plus the result.
    static int later_start(const std::string& path, bool from_env = false) {
        Child c([path, from_env](int, int) {
            bool in = false;
            if (from_env) {
                setenv(pc::host::kSessionVariable, path.c_str(), 1);
                in = pc::host::session_attach_from_env();
            } else if (!path.empty()) {
                in = session_attach(path);
            }
            if (!start_program_image("", nullptr)) return 30;
            // It ends as the program does.
            dos_end_process(uint8_t((in ? 10 : 0) + find_resident_copy("MOLVANE")));
        });
        return c.wait();
    }

    struct Saved {
        const char* name;
        std::string value;
        bool set;
    };
    std::vector<Saved> saved_;
    TempDir dir_;
};

TEST_F(SessionTest, LaterStartsFindTheResidentCopyAndClearItsRemovalFailed) {
    Child companion(companion_body);
    const std::string path = start_companion(companion);
    EXPECT_EQ(path.rfind(dir_.path() + "/", 0), 0u) << path;

    EXPECT_EQ(later_start(path), 10 + 1);
    EXPECT_EQ(later_start(path, true), 10 + 1);  // through MOLVANE_SESSION
    companion.send('r');
    EXPECT_EQ(companion.receive_line(), "0");  // result 1 writes nothing

    companion.send('f');
    companion.send('r');
    EXPECT_EQ(companion.receive_line(), "1");
    EXPECT_EQ(later_start(path), 10 + 2);
    companion.send('r');
    EXPECT_EQ(companion.receive_line(), "0");  // cleared in the companion's own memory
    EXPECT_EQ(later_start(path), 10 + 1);

    // Outside the session nothing is found.
    EXPECT_EQ(later_start(""), 0);

    // Each later start gave its memory back at its end: only the resident copy owns any.
    const uint16_t resident = companion_psp(companion);
    for (uint16_t owner : program_owners(path)) EXPECT_EQ(owner, resident);
    EXPECT_EQ(blocks_owned_by(path, resident), 2);  // environment and program

    companion.send('q');
    EXPECT_EQ(companion.wait(), 0);
    EXPECT_FALSE(file_exists(path));
    EXPECT_EQ(later_start(path), 0);
}

TEST_F(SessionTest, EndOfProcessFreesTheProgramsBlocksInTheSharedArena) {
    Child companion(companion_body);
    const std::string path = start_companion(companion);
    Child later([path](int in, int out) {
        if (!session_attach(path) || !start_program_image("", nullptr)) return 30;
        uint16_t extra = dos_allocate(0x40);  // a block of its own beside its image
        if (extra == 0) return 31;
        write_text(out, std::to_string(program_psp) + "\n");
        char c = 0;
        read_byte(in, c);
        dos_end_process(5);
    });
    const uint16_t psp = uint16_t(std::stoi(later.receive_line()));
    EXPECT_EQ(blocks_owned_by(path, psp), 3);
    later.send('g');
    EXPECT_EQ(later.wait(), 5);
    EXPECT_EQ(blocks_owned_by(path, psp), 0);
    companion.send('q');
    EXPECT_EQ(companion.wait(), 0);
}

TEST_F(SessionTest, BlocksOfAProcessThatIsGoneAreReclaimedAtTheNextStart) {
    Child companion(companion_body);
    const std::string path = start_companion(companion);
    const uint16_t resident = companion_psp(companion);
    Child killed([path](int in, int out) {
        if (!session_attach(path) || !start_program_image("", nullptr)) return 30;
        write_text(out, std::to_string(program_psp) + "\n");
        char c = 0;
        read_byte(in, c);
        return 0;
    });
    const uint16_t psp = uint16_t(std::stoi(killed.receive_line()));
    killed.kill_now();
    EXPECT_EQ(blocks_owned_by(path, psp), 2);  // nobody freed them

    // The next start only attaches: that alone gives the dead process's blocks back.
    Child next([path](int in, int out) {
        if (!session_attach(path)) return 30;
        write_text(out, "a");
        char c = 0;
        read_byte(in, c);
        return 0;
    });
    EXPECT_EQ(next.receive(), 'a');
    EXPECT_EQ(blocks_owned_by(path, psp), 0);
    EXPECT_EQ(blocks_owned_by(path, resident), 2);  // the living companion's stay
    next.send('g');
    EXPECT_EQ(next.wait(), 0);
    companion.send('q');
    EXPECT_EQ(companion.wait(), 0);
}

TEST_F(SessionTest, SessionFileIsTheUsersAloneInTheRuntimeFolder) {
    Child companion(companion_body);
    const std::string path = start_companion(companion);
    struct stat st {};
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_uid, geteuid());
    EXPECT_EQ(path, dir_.path() + "/molvane-session-" + std::to_string(companion.pid()));
    companion.send('q');
    EXPECT_EQ(companion.wait(), 0);
}

TEST_F(SessionTest, SessionFolderIsTheRuntimeFolderElseTheTemporaryOneElseTmp) {
    TempDir other;
    struct Case {
        const char* xdg;
        const char* tmp;
        std::string folder;
    } cases[] = {
        {dir_.path().c_str(), other.path().c_str(), dir_.path()},
        {nullptr, other.path().c_str(), other.path()},
        {"relative/dir", other.path().c_str(), other.path()},
        {"/no/such/folder", nullptr, "/tmp"},
        {nullptr, nullptr, "/tmp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.xdg ? c.xdg : "-") + " " + (c.tmp ? c.tmp : "-"));
        c.xdg ? setenv("XDG_RUNTIME_DIR", c.xdg, 1) : unsetenv("XDG_RUNTIME_DIR");
        c.tmp ? setenv("TMPDIR", c.tmp, 1) : unsetenv("TMPDIR");
        EXPECT_EQ(pc::host::session_folder(), c.folder);
    }
}

TEST_F(SessionTest, StaleSessionFilesOfCompanionsThatAreGoneAreRemovedAtACompanionsStart) {
    Child first(companion_body);
    const std::string stale = start_companion(first);
    first.kill_now();  // kill -9: no session_end
    ASSERT_TRUE(file_exists(stale));
    const std::string prefix = dir_.file("molvane-session-");
    const std::string dead = prefix + std::to_string(dead_pid());
    write_file(dead, "x");  // no header at all: its pid alone tells
    chmod(dead.c_str(), 0600);
    const std::string other_name = prefix + "notapid";
    write_file(other_name, "x");
    const std::string link = prefix + std::to_string(dead_pid());
    ASSERT_EQ(symlink(other_name.c_str(), link.c_str()), 0);

    Child second(companion_body);
    const std::string live = start_companion(second);
    EXPECT_FALSE(file_exists(stale));
    EXPECT_FALSE(file_exists(dead));
    EXPECT_TRUE(file_exists(other_name));
    struct stat st {};
    EXPECT_EQ(lstat(link.c_str(), &st), 0);  // not a session file: left alone
    // A living companion's file stays.
    EXPECT_EQ(pc::host::remove_stale_sessions(dir_.path()), 0);
    EXPECT_TRUE(file_exists(live));
    second.send('q');
    EXPECT_EQ(second.wait(), 0);
}

TEST_F(SessionTest, UnusableSessionFilesGiveThePrivateArena) {
    Child companion(companion_body);
    const std::string path = start_companion(companion);
    Child gone(companion_body);
    const std::string dead = start_companion(gone);
    gone.kill_now();  // its file stays, with a resident copy in it
    const std::string small = dir_.file("small");
    write_file(small, "short");
    const std::string blank = dir_.file("blank");
    write_file(blank, std::string(size_t(kDosArenaEndSeg) * 16, '\0'));
    for (const std::string& f : {small, blank}) chmod(f.c_str(), 0600);
    const std::string link = dir_.file("link");
    ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
    auto refusal = [](const std::string& file, const char* why) {
        return "molvane: MOLVANE_SESSION=" + file + ": " + why + "; not used\n";
    };
    struct Case {
        std::string what, file;
        mode_t mode;      // 0: as it is
        std::string said;  // on stderr; nothing for a file that is simply not there or over
    } cases[] = {
        {"missing", dir_.file("none"), 0, ""},
        {"its companion is gone", dead, 0, ""},
        {"open to others", path, 0644, refusal(path, "open to other users")},
        {"readable by the group", path, 0640, refusal(path, "open to other users")},
        {"a symbolic link", link, 0, refusal(link, "a symbolic link")},
        {"too short", small, 0, refusal(small, "not a session file")},
        {"no session header", blank, 0, refusal(blank, "not a session file")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        boot_fresh();
        if (c.mode) chmod(c.file.c_str(), c.mode);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(session_attach(c.file));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.said);
        if (c.mode) chmod(c.file.c_str(), 0600);
        EXPECT_FALSE(pc::host::in_session());
        std::vector<pc::dos::MemoryBlock> blocks;
        EXPECT_TRUE(pc::dos::walk_arena(blocks));
        EXPECT_EQ(blocks.size(), 4u);  // DOS, the shell's two blocks, free memory: as booted
        ASSERT_TRUE(start_program_image("", nullptr));
        EXPECT_EQ(find_resident_copy("MOLVANE"), 0);
    }
    // A copy of the living session's file, the same in all but its owner,
    // is refused when another user owns it (only root can give it away).
    const std::string foreign = dir_.file("foreign");
    write_file(foreign, read_file(path));
    chmod(foreign.c_str(), 0600);
    if (chown(foreign.c_str(), 65534, 65534) == 0) {
        boot_fresh();
        testing::internal::CaptureStderr();
        EXPECT_FALSE(session_attach(foreign));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), refusal(foreign, "owned by another user"));
        EXPECT_FALSE(pc::host::in_session());
    }
    // The refused file is still the companion's and still works.
    EXPECT_EQ(later_start(path), 10 + 1);
    companion.send('q');
    EXPECT_EQ(companion.wait(), 0);
}

TEST_F(SessionTest, AStartWaitsWhileAnotherProcessHoldsTheLock) {
    Child companion(companion_body);
    const std::string path = start_companion(companion);
    std::vector<FileBlock> blocks;
    ASSERT_TRUE(file_chain(path, blocks));
    const uint32_t top = uint32_t(blocks.back().mcb) * 16;

    // Another process changes the chain: while it holds the lock the chain is torn.
    int fd = open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    ASSERT_EQ(pwrite(fd, "X", 1, top), 1);

    Child start([path](int, int out) {
        write_text(out, "a");
        bool in = session_attach(path);
        bool loaded = start_program_image("", nullptr);
        write_text(out, "b");
        return (in ? 1 : 0) + (loaded ? 2 : 0) + (find_resident_copy("MOLVANE") == 1 ? 4 : 0);
    });
    EXPECT_EQ(start.receive(), 'a');
    usleep(300000);
    EXPECT_FALSE(start.has_output());  // still waiting
    ASSERT_EQ(pwrite(fd, "Z", 1, top), 1);
    ASSERT_EQ(flock(fd, LOCK_UN), 0);
    close(fd);
    EXPECT_EQ(start.receive(), 'b');
    EXPECT_EQ(start.wait(), 1 + 2 + 4);  // it saw the chain whole
    companion.send('q');
    EXPECT_EQ(companion.wait(), 0);
}

TEST_F(SessionTest, StartsAndEndsAtOnceLeaveTheChainWhole) {
    Child companion(companion_body);
    const std::string path = start_companion(companion);
    const uint16_t resident = companion_psp(companion);
    std::vector<std::unique_ptr<Child>> starts;
    for (int i = 0; i < 4; ++i)
        starts.push_back(std::make_unique<Child>([path](int, int) {
            if (!session_attach(path)) return 30;
            for (int k = 0; k < 150; ++k) {
                pc::dos::ProgramLoad load;
                load.max_paragraphs = kImageParagraphs;
                uint16_t psp = pc::dos::load_program(load);
                if (psp == 0) return 31;
                uint16_t extra = dos_allocate(uint16_t(1 + k % 7));
                if (extra == 0) return 32;
                if (k % 2) dos_free_memory(extra);
                pc::dos::end_process(psp);
                if (pc::dos::current_psp() != pc::dos::shell_psp()) return 33;
            }
            std::vector<pc::dos::MemoryBlock> blocks;
            return pc::dos::walk_arena(blocks) ? 0 : 34;
        }));
    for (auto& s : starts) EXPECT_EQ(s->wait(), 0);
    std::vector<FileBlock> blocks;
    EXPECT_TRUE(file_chain(path, blocks));
    for (uint16_t owner : program_owners(path)) EXPECT_EQ(owner, resident);
    companion.send('q');
    EXPECT_EQ(companion.wait(), 0);
}

TEST_F(SessionTest, MolvaneStartedInsideTheSessionSaysAlreadyResident) {
    Child companion(companion_body);
    const std::string path = start_companion(companion);
    const uint16_t resident = companion_psp(companion);
    const std::string molvane = std::string(MOLVANE_BIN_DIR) + "/molvane";
    Options in_session;
    in_session.env = {{pc::host::kSessionVariable, path}};
    // No serial port of this machine is touched.
    for (int com = 1; com <= 4; ++com)
        in_session.env.push_back({"MOLVANE_COM" + std::to_string(com), dir_.file("absent-com" + std::to_string(com))});
    in_session.cwd = dir_.path();
    in_session.stdin_null = true;

    auto [status, out] = run({molvane, "/tsr"}, in_session);
    EXPECT_EQ(status, 1);
    EXPECT_NE(out.find("Already resident"), std::string::npos) << out;
    std::tie(status, out) = run({molvane, "/tsr/quit"}, in_session);
    EXPECT_EQ(status, 1);
    EXPECT_NE(out.find("Hot ctrl-ins and comand /quit"), std::string::npos) << out;

    companion.send('f');
    std::tie(status, out) = run({molvane, "/tsr"}, in_session);
    EXPECT_EQ(status, 1);
    EXPECT_NE(out.find("Already resident"), std::string::npos) << out;
    companion.send('r');
    EXPECT_EQ(companion.receive_line(), "0");
    // Each molvane gave its memory back at its end.
    for (uint16_t owner : program_owners(path)) EXPECT_EQ(owner, resident);

    companion.send('q');
    EXPECT_EQ(companion.wait(), 0);
    // The companion is gone: a later molvane behaves as outside any session.
    std::tie(status, out) = run({molvane, "/tsr/quit"}, in_session);
    EXPECT_EQ(status, 1);
    EXPECT_NE(out.find("Not resident"), std::string::npos) << out;
}

TEST_F(SessionTest, MolvaneWithNoRoomLeftInTheSessionRunsInMemoryOfItsOwn) {
    Child companion(companion_body);
    const std::string path = start_companion(companion);
    // Another process holds all the memory that is free, every byte marked.
    Child filler([path](int in, int out) {
        if (!session_attach(path)) return 30;
        uint16_t largest = 0;
        dos_allocate(0xFFFF, &largest);
        const uint16_t block = dos_allocate(largest);
        if (block == 0) return 31;
        const uint32_t first = uint32_t(block) * 16, bytes = uint32_t(largest) * 16;
        std::memset(pc::mem(first), 0xA5, bytes);
        write_text(out, "a");
        char c = 0;
        read_byte(in, c);
        for (uint32_t i = 0; i < bytes; ++i)
            if (*pc::mem(first + i) != 0xA5) return 32;
        return 0;
    });
    EXPECT_EQ(filler.receive(), 'a');
    Options in_session;
    in_session.env = {{pc::host::kSessionVariable, path}};
    for (int com = 1; com <= 4; ++com)
        in_session.env.push_back({"MOLVANE_COM" + std::to_string(com), dir_.file("absent-com" + std::to_string(com))});
    in_session.cwd = dir_.path();
    in_session.stdin_null = true;
    // It cannot see the resident copy from there, and its DOS calls write
    // nothing into the others' memory (looking for a file to send puts the
    // name in a buffer of its own).
    const std::string molvane = std::string(MOLVANE_BIN_DIR) + "/molvane";
    auto [status, out] = run({molvane, "/tsr/quit"}, in_session);
    EXPECT_EQ(status, 1);
    EXPECT_NE(out.find("Not resident"), std::string::npos) << out;
    std::tie(status, out) = run({molvane, "/p=1/tx", "NOFILE.BIN"}, in_session);
    EXPECT_EQ(status, 66) << out;
    filler.send('g');
    EXPECT_EQ(filler.wait(), 0);
    companion.send('q');
    EXPECT_EQ(companion.wait(), 0);
}

}  // namespace
}  // namespace mvtest
