// SIGHUP and SIGTERM for a "/tsr" companion go to the program it runs first;
// the companion ends with that program's status, and a program that ignores
// the signal gets SIGHUP a little later.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/e2e_support.h"
#include "support/process.h"

namespace {

TEST(CompanionSignals, GoToTheProgramFirstAndItsStatusIsTheCompanions) {
    struct Case {
        const char* what;
        int sig;
        const char* traps;
        int status;
    } cases[] = {
        {"TERM, taken by the program", SIGTERM, "trap 'exit 5' TERM", 5},
        {"HUP, taken by the program", SIGHUP, "trap 'exit 4' HUP", 4},
        {"TERM, ignored: then HUP", SIGTERM, "trap '' TERM; trap 'exit 6' HUP", 6},
        {"TERM, by default", SIGTERM, ":", 128 + SIGTERM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mvtest::TempDir dir;
        mvtest::Options opt;
        opt.cwd = dir.path();
        opt.stdin_null = true;
        opt.env = {{"MOLVANE_COM1", dir.file("no-line")}};
        const std::string script = std::string(c.traps) + "; touch ready; while :; do sleep 0.05; done";
        mvtest::Process companion({mvtest::bin("molvane"), "/tsr/p=1", "sh", "-c", script}, opt);
        for (int i = 0; i < 400 && !mvtest::file_exists(dir.file("ready")); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        ASSERT_TRUE(mvtest::file_exists(dir.file("ready"))) << companion.output();
        companion.signal(c.sig);
        EXPECT_EQ(companion.wait(30), c.status) << companion.output();
    }
}

}  // namespace
