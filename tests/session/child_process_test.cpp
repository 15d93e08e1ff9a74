// The child in its pseudo-terminal: real processes on the host.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "session/child_process.h"

namespace {

using Clock = std::chrono::steady_clock;

// Reads the child's output for `ms` milliseconds, or until `until` shows up.
std::string read_for(int fd, int ms, const std::string& until = "") {
    // The marker is looked for in all the text gathered so far, so one split between two reads is
    // still found. The result can hold text after the marker, or lack the marker when time runs
    // out, so callers check it themselves.
    std::string got;
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        // Short waits of 20 ms let the loop look at its deadline even when the child is silent.
        if (poll(&p, 1, 20) <= 0) continue;
        char buf[512];
        ssize_t n = read(fd, buf, sizeof buf);
        // On Linux, reading a pty master fails once the last user of the slave side is gone, so
        // this is also how the child's end shows up here.
        if (n <= 0) break;
        got.append(buf, size_t(n));
        if (!until.empty() && got.find(until) != std::string::npos) break;
    }
    return got;
}

// The child's status once it has ended (bounded: 20 s), reading what it writes meanwhile.
int wait_status(session::ChildProcess& child) {
    const auto end = Clock::now() + std::chrono::seconds(20);
    while (!child.reap() && Clock::now() < end) {
        // The output has to be drained, since a child blocked on a full terminal would never reach
        // its exit.
        read_for(child.master(), 10);
        poll(nullptr, 0, 5);  // a pty that reads EOF does not wait
    }
    // One more reap catches a child that ended right at the deadline. A time-out gives -1, which
    // matches no status expected in these tests.
    return child.reap() ? child.status() : -1;
}

TEST(ChildProcess, ItsStatusIsTheExitStatusOrTheSignalAbove128) {
    struct Case {
        std::vector<std::string> command;
        int status;
    } cases[] = {
        {{"sh", "-c", "exit 0"}, 0},
        {{"sh", "-c", "exit 42"}, 42},
        {{"sh", "-c", "kill -KILL $$"}, 128 + SIGKILL},
        {{"no-such-program-for-molvane"}, 127},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command.back());
        session::ChildProcess child;
        std::string error;
        // A program that does not exist still counts as started. The failure shows only later, as
        // status 127, the shell's number for a command not found.
        ASSERT_TRUE(child.start(c.command, {}, error)) << error;
        EXPECT_EQ(wait_status(child), c.status);
        child.close_master();
    }
}

TEST(ChildProcess, GetsTheExtraEnvironmentATerminalAndItsSize) {
    // One variable must pass through from the parent unchanged, while the stale MOLVANE_MODEM must
    // lose to the entry handed to start.
    setenv("MOLVANE_TEST_KEPT", "kept", 1);
    setenv("MOLVANE_MODEM", "stale", 1);
    session::ChildProcess child;
    std::string error;
    ASSERT_TRUE(child.start({"sh", "-c",
                             "echo \"[$MOLVANE_MODEM][$MOLVANE_TEST_KEPT]\"; test -t 0 && echo TTY; read x; "
                             "stty size; read y"},
                            {"MOLVANE_MODEM=/dev/pts/99"}, error))
        << error;
    // After printing TTY the shell blocks in its first read, which gives the test time to resize
    // before stty looks at the size.
    std::string out = read_for(child.master(), 10000, "TTY");
    EXPECT_NE(out.find("[/dev/pts/99][kept]"), std::string::npos) << out;
    EXPECT_NE(out.find("TTY"), std::string::npos) << out;
    child.resize(33, 101);
    ASSERT_EQ(write(child.master(), "\r", 1), 1);
    out = read_for(child.master(), 10000, "33 101");
    EXPECT_NE(out.find("33 101"), std::string::npos) << out;
    // The second read kept the shell alive while its size report was fetched; this Enter lets it
    // finish with status 0.
    ASSERT_EQ(write(child.master(), "\r", 1), 1);
    EXPECT_EQ(wait_status(child), 0);
    unsetenv("MOLVANE_TEST_KEPT");
    unsetenv("MOLVANE_MODEM");
}

TEST(ChildProcess, StoppedItWritesNothingAndContinuedItGoesOnWithItsJob) {
    // A shell that runs a counter as its foreground job: both are frozen.
    session::ChildProcess child;
    std::string error;
    ASSERT_TRUE(child.start({"sh", "-c", "sh -c 'i=0; while :; do i=$((i+1)); echo n$i; sleep 0.02; done'"}, {}, error))
        << error;
    ASSERT_NE(read_for(child.master(), 10000, "n3").find("n3"), std::string::npos);
    child.stop();
    EXPECT_TRUE(child.stopped());
    // Output already in the pty is drained first. The 400 ms that follow would hold up to about
    // twenty lines from a running counter, so silence there means it is frozen.
    read_for(child.master(), 200);  // what it wrote before the stop
    EXPECT_EQ(read_for(child.master(), 400), "") << "a stopped child writes nothing";
    child.resume();
    EXPECT_NE(read_for(child.master(), 10000, "\n").find("n"), std::string::npos) << "the counter goes on";
    EXPECT_FALSE(child.reap()) << "continued, not ended";
    child.signal(SIGTERM);
    EXPECT_EQ(wait_status(child), 128 + SIGTERM);
}

TEST(ChildProcess, TheCommandIsTheWordsElseTheShellElseBinSh) {
    // The value is copied into a string because setenv may invalidate the pointer from getenv. If
    // SHELL was not set at first, the last unsetenv already leaves it that way.
    const char* old = std::getenv("SHELL");
    std::string saved = old ? old : "";
    setenv("SHELL", "/bin/bash", 1);
    EXPECT_EQ(session::child_command({"picocom", "-b", "38400"}), (std::vector<std::string>{"picocom", "-b", "38400"}));
    EXPECT_EQ(session::child_command({}), (std::vector<std::string>{"/bin/bash"}));
    // An empty SHELL counts the same as a missing one.
    setenv("SHELL", "", 1);
    EXPECT_EQ(session::child_command({}), (std::vector<std::string>{"/bin/sh"}));
    unsetenv("SHELL");
    EXPECT_EQ(session::child_command({}), (std::vector<std::string>{"/bin/sh"}));
    if (old) setenv("SHELL", saved.c_str(), 1);
}

}  // namespace
