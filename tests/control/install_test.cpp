// cmake --install into a temporary prefix: the programs run from there, the
// manual pages render with man -l, and the bash completion completes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "support/process.h"
#include "support/shell.h"

namespace {

using mvtest::quote;
using mvtest::run;

// Installs the build tree into a temporary prefix and then looks at what landed there. The
// install's own output is dropped, so a failed install shows up first as missing programs.
TEST(Install, PutsProgramsManPagesAndCompletionUnderThePrefix) {
    mvtest::TempDir prefix;
    const std::string p = prefix.path();
    run("cmake --install " + quote(MOLVANE_BIN_DIR) + " --prefix " + quote(p) + " >/dev/null 2>&1");
    for (const char* file : {"bin/molvane", "bin/molhalt"})
        EXPECT_EQ(access((p + "/" + file).c_str(), X_OK), 0) << file;
    EXPECT_EQ(run(quote(p + "/bin/molvane") + " --version"), "molvane 4.40 (TAVLIN)\n");

    // Skipping returns from the test body, so without man the completion checks below do not run
    // either.
    if (run("command -v man").empty()) GTEST_SKIP() << "man is not installed";
    // A fixed width makes the line wrapping independent of the terminal, which matters for phrases
    // searched for in one piece.
    const std::string page = run("MANWIDTH=80 man -l " + quote(p + "/share/man/man1/molvane.1") + " 2>&1");
    for (const char* part :
         {"molvane - move files over a serial line", "--stdio", "--speed N", "/multi", "/debug", "listen:", "fd:IN:OUT",
          "MOLVANE_COM1", "tavlin.cfg", "NAME.BAD", "LCK..NAME", "EXIT STATUS", "75", "EXAMPLES"})
        EXPECT_NE(page.find(part), std::string::npos) << part << "\n" << page;
    const std::string halt = run("MANWIDTH=80 man -l " + quote(p + "/share/man/man1/molhalt.1") + " 2>&1");
    EXPECT_NE(halt.find("ten CAN bytes"), std::string::npos) << halt;
    EXPECT_NE(halt.find("EXIT STATUS"), std::string::npos) << halt;

    // What bash offers after "molvane --li", "molvane --line tc", "molvane /p=1/t" and "molhalt ".
    const std::string completions = p + "/share/bash-completion/completions/";
    // Imitates what bash sets up before it calls a completion function: COMP_WORDS holds the words
    // and COMP_CWORD the index of the one being completed, here the last. For "molvane --li" that
    // index is 1. The replies come back joined by spaces.
    auto complete = [&](const std::string& file, const std::string& function, const std::string& words) {
        return run("bash -c " +
                   quote("source " + quote(completions + file) + "; COMP_WORDS=(" + words +
                         "); COMP_CWORD=$((${#COMP_WORDS[@]}-1)); " + function + "; echo \"${COMPREPLY[*]}\""));
    };
    EXPECT_EQ(complete("molvane", "_molvane", "molvane --li"), "--line\n");
    EXPECT_EQ(complete("molvane", "_molvane", "molvane --line tc"), "tcp:\n");
    EXPECT_EQ(complete("molvane", "_molvane", "molvane /p=1/t"), "/p=1/tx /p=1/tsr\n");
    // The quoted empty word stands for a cursor after the blank; without it the index would be 0,
    // the command itself.
    EXPECT_EQ(complete("molhalt", "_molhalt", "molhalt ''"), "1 2 3 4\n");
}

}  // namespace
