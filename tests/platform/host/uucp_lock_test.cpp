// Where the UUCP lock file of a line goes when no MOLVANE_LOCKDIR is set.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/host/uucp_lock.h"

namespace mvtest {
namespace {

bool exists(const std::string& file) { return access(file.c_str(), F_OK) == 0; }

TEST(UucpLockPlace, ASerialDeviceIsLockedInVarLockAndAPtyNot) {
    unsetenv("MOLVANE_LOCKDIR");
    if (access("/var/lock", W_OK) != 0) GTEST_SKIP() << "/var/lock is not writable here";
    const std::string name = "ttyMVTEST" + std::to_string(getpid());
    std::string error;
    {
        pc::host::UucpLock lock;
        ASSERT_TRUE(lock.take("/dev/" + name, error)) << error;
        EXPECT_TRUE(exists("/var/lock/LCK.." + name));
    }
    EXPECT_FALSE(exists("/var/lock/LCK.." + name));

    // A lock file of a live process (pid 1) refuses the device and is kept.
    const std::string held = "/var/lock/LCK.." + name + "h";
    FILE* f = std::fopen(held.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("         1\n", f);
    std::fclose(f);
    pc::host::UucpLock other;
    EXPECT_FALSE(other.take("/dev/" + name + "h", error));
    EXPECT_NE(error.find("locked by process 1 (" + held + ")"), std::string::npos) << error;
    EXPECT_TRUE(exists(held));
    std::remove(held.c_str());

    const std::string pts = std::to_string(900000 + getpid() % 1000);
    pc::host::UucpLock pty;
    ASSERT_TRUE(pty.take("/dev/pts/" + pts, error)) << error;
    EXPECT_FALSE(exists("/var/lock/LCK.." + pts));
}

}  // namespace
}  // namespace mvtest
