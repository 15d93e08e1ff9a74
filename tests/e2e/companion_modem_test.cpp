// The session companion's modem: a program run inside "/tsr" reads and
// writes $MOLVANE_MODEM while a peer at the far end of the COM port's line
// sends and receives a mebibyte; every byte arrives, in order, both ways.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "support/e2e_support.h"
#include "support/loopback_listener.h"
#include "support/process.h"

namespace {

constexpr size_t kMiB = 1 << 20;

// Waits (bounded) for the fd to be ready; false after `ms`.
bool ready(int fd, short events, int ms) {
    pollfd p{fd, events, 0};
    return poll(&p, 1, ms) > 0;
}

TEST(CompanionModem, AProgramInTheSessionPassesAMebibyteEachWayThroughItsModem) {
    mvtest::TempDir dir;
    const std::string to_child = mvtest::random_data(kMiB, 7), from_child = mvtest::random_data(kMiB, 8);
    mvtest::write_file(dir.file("out.bin"), from_child);
    mvtest::Listener peer;
    const std::string script =
        "stty -F \"$MOLVANE_MODEM\" raw -echo || exit 9; "
        "head -c 1048576 \"$MOLVANE_MODEM\" > got.bin & "
        "cat out.bin > \"$MOLVANE_MODEM\"; wait $!";
    mvtest::Options opt;
    opt.cwd = dir.path();
    opt.stdin_null = true;
    opt.env = {{"MOLVANE_COM1", "tcp:127.0.0.1:" + std::to_string(peer.port) + ",2000000"}};
    mvtest::Process companion({mvtest::bin("molvane"), "/tsr/p=1", "sh", "-c", script}, opt);
    ASSERT_TRUE(ready(peer.fd, POLLIN, 30000)) << "the companion never opened its line";
    const int line = peer.accept_one();
    ASSERT_GE(line, 0);

    std::thread sender([&] {
        size_t sent = 0;
        while (sent < to_child.size() && ready(line, POLLOUT, 60000)) {
            ssize_t n = write(line, to_child.data() + sent, std::min<size_t>(4096, to_child.size() - sent));
            if (n <= 0) break;
            sent += size_t(n);
        }
    });
    std::string got;
    char buf[65536];
    while (got.size() < from_child.size() && ready(line, POLLIN, 60000)) {
        ssize_t n = read(line, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, size_t(n));
    }
    sender.join();
    EXPECT_EQ(companion.wait(120), 0) << companion.output();
    close(line);
    EXPECT_EQ(got.size(), from_child.size());
    EXPECT_TRUE(got == from_child) << "the child's bytes reach the line unchanged and in order";
    const std::string child_got = mvtest::read_file(dir.file("got.bin"));
    EXPECT_EQ(child_got.size(), to_child.size());
    EXPECT_TRUE(child_got == to_child) << "the line's bytes reach the child unchanged and in order";
}

}  // namespace
