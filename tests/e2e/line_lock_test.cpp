// Lock files as minicom and picocom take them (LCK..NAME with the owner's
// pid, here in a directory of the test's own through MOLVANE_LOCKDIR) and
// flock: a port held either way is refused with one message and status 75.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "support/e2e_support.h"
#include "support/shell.h"

namespace {

std::string lock_text(pid_t pid) {
    char text[16];
    std::snprintf(text, sizeof text, "%10d\n", int(pid));
    return text;
}

std::string lock_name(const mvtest::TempDir& locks, const std::string& device) {
    return locks.file("LCK.." + device.substr(device.rfind('/') + 1));
}

// The pid of a process that has ended.
pid_t gone_pid() {
    pid_t pid = fork();
    if (pid == 0) _exit(0);
    waitpid(pid, nullptr, 0);
    return pid;
}

enum class Holder { lock_file, flock };

class LockedPort : public ::testing::TestWithParam<Holder> {};

TEST_P(LockedPort, IsRefusedWithOneMessage) {
    mvtest::TempDir dir, locks;
    mvtest::Cable cable({"--bps", "9600"});
    ASSERT_FALSE(cable.a.empty());
    std::unique_ptr<mvtest::Process> holder;
    std::string reason;
    if (GetParam() == Holder::lock_file) {
        // A live process (this test) owns the lock file.
        mvtest::write_file(lock_name(locks, cable.a), lock_text(getpid()));
        reason = "locked by process " + std::to_string(getpid()) + " (" + lock_name(locks, cable.a) + ")";
    } else {
        mvtest::Options opt;
        opt.keep_stdin = true;
        holder = std::make_unique<mvtest::Process>(
            std::vector<std::string>{"/usr/bin/flock", cable.a, "-c", "echo held; exec cat >/dev/null"}, opt);
        for (int i = 0; i < 200 && holder->output().find("held") == std::string::npos; ++i) poll(nullptr, 0, 25);
        ASSERT_NE(holder->output().find("held"), std::string::npos);
        reason = "in use by another program";
    }
    // With /b= the line opens when the run does; without, when the options read its speed.
    for (const char* word : {"/p=1/rx/bios/bbs", "/p=1/b=9600/tx/bbs"}) {
        SCOPED_TRACE(word);
        auto copy = mvtest::start(dir.path(), cable.a, {word}, false, {{"MOLVANE_LOCKDIR", locks.path()}});
        EXPECT_EQ(copy.wait(30), 75);
        const std::string& out = copy.output();
        EXPECT_NE(out.find("COM1 (" + cable.a + ") cannot be opened: " + reason), std::string::npos) << out;
        EXPECT_EQ(out.find("recovery possible"), std::string::npos) << out;
        EXPECT_EQ(out.find("Time-out"), std::string::npos) << out;
    }
    if (holder) holder->close_input();
}

INSTANTIATE_TEST_SUITE_P(Holders, LockedPort, ::testing::Values(Holder::lock_file, Holder::flock));

// A lock whose process is gone is taken over; while the run holds the port its
// own pid is in the file, and the file goes when the run ends.
TEST(LockFile, StaleOneIsReplacedAndOwnOneRemoved) {
    mvtest::TempDir tx, rx, locks;
    const std::string data = mvtest::text_data(1500);
    mvtest::write_file(tx.file("A.TXT"), data);
    mvtest::Cable cable({"--bps", "9600"});
    ASSERT_FALSE(cable.a.empty());
    const std::string file = lock_name(locks, cable.b);
    mvtest::write_file(file, lock_text(gone_pid()));

    auto receiver = mvtest::start(rx.path(), cable.b, {"/p=1/rx/bios/bbs"}, false, {{"MOLVANE_LOCKDIR", locks.path()}});
    const std::string own = lock_text(receiver.proc->pid());
    for (int i = 0; i < 400 && mvtest::read_file(file) != own; ++i) poll(nullptr, 0, 25);
    EXPECT_EQ(mvtest::read_file(file), own);

    auto sender = mvtest::start(tx.path(), cable.a, {"/p=1/tx/bios/bbs", "A.TXT"});
    EXPECT_EQ(sender.wait(), 0) << sender.output();
    EXPECT_EQ(receiver.wait(), 0) << receiver.output();
    EXPECT_EQ(mvtest::read_file(rx.file("A.TXT")), data);
    EXPECT_FALSE(mvtest::file_exists(file));
}

}  // namespace
