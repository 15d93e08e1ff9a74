// The real molvane program, started as a user would start it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "expected_texts.h"

namespace {

// status stays -1 when the program was ended by a signal instead of exiting.
struct Outcome {
    int status = -1;
    std::string out, err;
};

// Runs molvane in `cwd` with `args`; `input` feeds stdin through a pipe, or
// none leaves the program without any stdin at all.
Outcome run_molvane(const std::filesystem::path& cwd, const std::vector<std::string>& args,
                    const std::optional<std::string>& input) {
    int in_pipe[2], out_pipe[2], err_pipe[2];
    EXPECT_EQ(pipe(in_pipe), 0);
    EXPECT_EQ(pipe(out_pipe), 0);
    EXPECT_EQ(pipe(err_pipe), 0);
    std::string program = std::string(MOLVANE_BIN_DIR) + "/molvane";
    pid_t pid = fork();
    if (pid == 0) {
        if (input)
            dup2(in_pipe[0], 0);
        else
            close(0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        // The originals go once they are duplicated. A write end of the input pipe left open in
        // the child would keep its own stdin from ever reaching end of file.
        for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
        if (chdir(cwd.c_str()) != 0) _exit(126);
        // No serial port of this machine is touched: every COM port is a device that is not there.
        for (int com = 1; com <= 4; ++com)
            setenv(("MOLVANE_COM" + std::to_string(com)).c_str(), (cwd / ("absent-com" + std::to_string(com))).c_str(),
                   1);
        std::vector<char*> argv;
        argv.push_back(program.data());
        for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // execv returns only on failure. _exit then leaves without running the exit handlers or
        // flushing the stdio buffers copied from the test process.
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    // The parent drops its copies of the write ends, or the output pipes would not reach end of
    // file when the child exits.
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (input) {
        // A program that ends without reading its input closes the pipe; with SIGPIPE ignored the
        // write then fails instead of killing the test process.
        signal(SIGPIPE, SIG_IGN);
        // Written in one go before any output is read. The answers are a few bytes and fit in the
        // pipe's buffer, so this does not wait for the child.
        ssize_t w = write(in_pipe[1], input->data(), input->size());
        (void)w;
    }
    // Gives the program end of file after the last answer.
    close(in_pipe[1]);

    Outcome result;
    // Both streams are read as data arrives. Reading one to its end first could hang both sides
    // once the child had filled the other pipe.
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open_fds = 2;
    while (open_fds > 0) {
        // The limit is 30 seconds of silence, not of total run time. On expiry the child is killed
        // so that waitpid below returns, and a child killed this way gives status -1.
        int ready = poll(fds, 2, 30000);
        if (ready <= 0) {
            ADD_FAILURE() << "molvane did not finish";
            kill(pid, SIGKILL);
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // Once the writer is gone POLLHUP can come without POLLIN; the read then returns 0 and
            // ends the stream.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char buf[4096];
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n <= 0) {
                close(fds[i].fd);
                // poll skips negative descriptors, so a finished stream can keep its slot in the
                // array.
                fds[i].fd = -1;
                --open_fds;
            } else {
                sinks[i]->append(buf, size_t(n));
            }
        }
    }
    // Only the early break leaves descriptors open here.
    for (auto& f : fds)
        if (f.fd >= 0) close(f.fd);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    return result;
}

// Returns void because ASSERT_NE leaves the function with a plain return.
void testing_write(const std::filesystem::path& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

// Gives each test its own empty working directory, so the files a run finds there are just those
// the test has written.
class MolvaneBinaryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp overwrites the XXXXXX in place, so the pattern has to be a writable string.
        std::string pattern = (std::filesystem::temp_directory_path() / "molvane-start-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::filesystem::path dir;
};

TEST_F(MolvaneBinaryTest, NoArgumentsShowsUsageAndPromptsForAReceiveOnCom2) {
    // The answers are read as lines: the first 2 picks com2, the second picks rx.
    Outcome r = run_molvane(dir, {}, "2\n2\n");
    // rfind with position 0 can match only at the very start, so this is a prefix test.
    EXPECT_EQ(r.out.rfind(mvtest::kUsage, 0), 0u) << r.out;
    size_t port = r.out.find(mvtest::kPortPrompt);
    size_t direction = r.out.find(mvtest::kDirectionPrompt);
    EXPECT_NE(port, std::string::npos);
    EXPECT_NE(direction, std::string::npos);
    EXPECT_LT(port, direction);
    // The receive runs on COM2, whose line cannot be opened: a lost carrier, status 2.
    EXPECT_NE(r.err.find("COM2 (" + (dir / "absent-com2").string() + ") cannot be opened"), std::string::npos) << r.err;
    EXPECT_EQ(r.status, 2);
}

TEST_F(MolvaneBinaryTest, QuestionMarkAfterOptionsShowsUsageThenPrompts) {
    // The question mark brings the prompts although /p=2 is given, and the typed 3 wins over it,
    // as COM3 in the error text shows. The 1 picks auto tx.
    Outcome r = run_molvane(dir, {"/p=2?"}, "3\n1\n");
    EXPECT_EQ(r.out.rfind(mvtest::kUsage, 0), 0u) << r.out;
    EXPECT_NE(r.out.find(mvtest::kDirectionPrompt), std::string::npos);
    EXPECT_NE(r.err.find("COM3 ("), std::string::npos) << r.err;
    EXPECT_EQ(r.status, 2);
}

TEST_F(MolvaneBinaryTest, TsrWithQuestionMarkShowsUsageAndExitsOne) {
    // Answers are on offer, but the exact comparison shows that no prompt follows the usage text.
    Outcome r = run_molvane(dir, {"/tsr?"}, "2\n2\n");
    EXPECT_EQ(r.out, mvtest::kUsage);
    EXPECT_EQ(r.status, 1);
}

TEST_F(MolvaneBinaryTest, NoStdinIsAnEmptyAnswer) {
    // nullopt closes descriptor 0, so reads from it fail. The port prompt still appears, but
    // without an answer the run ends before the direction prompt and before a line is tried.
    Outcome r = run_molvane(dir, {}, std::nullopt);
    EXPECT_EQ(r.out.rfind(mvtest::kUsage, 0), 0u) << r.out;
    EXPECT_NE(r.out.find(mvtest::kPortPrompt), std::string::npos);
    EXPECT_EQ(r.out.find(mvtest::kDirectionPrompt), std::string::npos);
    EXPECT_EQ(r.err.find("COM"), std::string::npos) << r.err;
    EXPECT_EQ(r.status, 1);
}

TEST_F(MolvaneBinaryTest, OptionWordGoesStraightToTheRun) {
    // An empty string still gives the program a stdin, one already at end of file, unlike nullopt.
    Outcome r = run_molvane(dir, {"/P=4/TX"}, "");
    EXPECT_EQ(r.out.find(mvtest::kUsage), std::string::npos);
    EXPECT_NE(r.err.find("COM4 ("), std::string::npos) << r.err;
    EXPECT_EQ(r.status, 2);
}

TEST_F(MolvaneBinaryTest, TsrShowsTheBannerThenRunsTheProgramAndEndsWithItsStatus) {
    Outcome r = run_molvane(dir, {"/tsr", "sh", "-c", "echo inside the session; exit 3"}, "");
    EXPECT_EQ(r.out.rfind(mvtest::kBanner, 0), 0u) << r.out;
    // The search starts behind the banner; sizeof counts the closing NUL, so one is taken off.
    EXPECT_NE(r.out.find("inside the session", sizeof mvtest::kBanner - 1), std::string::npos) << r.out;
    EXPECT_EQ(r.status, 3);
}

TEST_F(MolvaneBinaryTest, WithoutATerminalTheRunWritesConsoleLines) {
    // stdout is a pipe here: no status screen can be shown, so the run says
    // what happens as with "/bios".
    Outcome r = run_molvane(dir, {"/p=1/b=9600/rx"}, "");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find("Hit me ..."), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("COM1 ("), std::string::npos) << r.err;
}

TEST_F(MolvaneBinaryTest, BadSettingsFilesAreRefusedAndTheRunStillEnds) {
    struct Case {
        size_t at;
        uint16_t value;
        const char* message;
    };
    // The offsets are those of the packed Settings record: 8 is extra_delay, 15 cfg_port_base and
    // 17 cfg_irq_vector.
    const Case cases[] = {
        {17, 8, "cfg_irq_vector 8h is not"},     {17, 9, "cfg_irq_vector 9h is not"},
        {17, 0x21, "cfg_irq_vector 21h is not"}, {15, 0x1234, "cfg_port_base 1234h is not"},
        {8, 0x7FFF, "extra_delay 32767 is not"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::string record(100, '\0');
        // The first 19 bytes of a valid record, low byte first: port_index 2, noise_level FFh for
        // -1, max_naks 50, max_errors F4h 01h for 500, recovery 1, cfg_port_base E8h 03h for 3E8h,
        // cfg_irq_vector 12. The directories and multi stay zero.
        const uint8_t defaults[] = {2, 0, 0, 0, 0xFF, 'c', 0, 0, 0, 0, 50, 0, 0xF4, 1, 1, 0xE8, 3, 12, 0};
        std::memcpy(&record[0], defaults, sizeof defaults);
        // Only one field is changed, so the message must come from it. 1234h goes in as 34h at 15
        // and 12h at 16.
        record[c.at] = char(c.value & 0xFF);
        record[c.at + 1] = char(c.value >> 8);
        {
            std::FILE* f = std::fopen((dir / "tavlin.cfg").c_str(), "wb");
            ASSERT_NE(f, nullptr);
            std::fwrite(record.data(), 1, record.size(), f);
            std::fclose(f);
        }
        // COM3 takes the file's port base and vector.
        Outcome r = run_molvane(dir, {"/p=3/b=9600/rx"}, "");
        EXPECT_NE(r.out.find(std::string("tavlin.cfg: ") + c.message), std::string::npos) << r.out;
        // Refusing the file does not stop the run: it goes on to the absent line and ends with the
        // lost-carrier status.
        EXPECT_EQ(r.status, 2) << r.out << r.err;
    }
}

// A file that cannot be sent is named before the line is opened (the COM
// ports here are absent devices, whose opening would be reported).
struct UnsendableCase {
    std::vector<std::string> args;
    std::string message;
    std::string input = "";
    int status = 66;  // 2: the others are sent, and the absent line is a lost carrier
};

// The scratch directory comes from the first base and the case from the second, which is not
// itself derived from Test, so there is just one Test part.
class UnsendableFileTest : public MolvaneBinaryTest, public ::testing::WithParamInterface<UnsendableCase> {};

// A.TXT and SUB are made for each case; the other names in the cases are missing on purpose.
TEST_P(UnsendableFileTest, IsNamedAndNoLineIsOpened) {
    testing_write(dir / "A.TXT", "present");
    std::filesystem::create_directory(dir / "SUB");
    Outcome r = run_molvane(dir, GetParam().args, GetParam().input);
    EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
    // Both searches give positions in stderr, so comparing them shows which message was written
    // first.
    size_t opened = r.err.find("cannot be opened");
    if (GetParam().status == 66)
        EXPECT_EQ(opened, std::string::npos) << r.err;
    else
        EXPECT_GT(opened, r.err.find(GetParam().message)) << "named before the line is opened: " << r.err;
    EXPECT_EQ(r.status, GetParam().status);
}

// Only the third case has something to send, A.TXT, so its run goes on to the absent line and ends
// with 2. The others keep the default 66.
INSTANTIATE_TEST_SUITE_P(
    Files, UnsendableFileTest,
    ::testing::Values(UnsendableCase{{"/tx", "MISSING.TXT"},
                                     "molvane: cannot open MISSING.TXT: No such file or directory"},
                      UnsendableCase{{"/tx", "GONE.TXT", "LATER.TXT"}, "molvane: cannot open LATER.TXT: No such file"},
                      UnsendableCase{{"/tx", "A.TXT", "LATER.TXT"}, "molvane: cannot open LATER.TXT", "", 2},
                      UnsendableCase{{"/tx/old", "SUB"}, "molvane: cannot open SUB: Is a directory"},
                      // Typed at the prompts (port 1, send a file).
                      UnsendableCase{{}, "molvane: cannot open GONE.TXT: No such file", "1\n3\nGONE.TXT\n"}));

// The Linux words: answered without opening any line (every COM port and
// --line name an absent device, whose opening would be reported on stderr).
struct WordsCase {
    std::vector<std::string> args;
    int status;
    std::string out_start;  // what stdout begins with
    std::string err;        // a part of stderr ("" : stderr stays empty)
};

class LinuxWordsTest : public MolvaneBinaryTest, public ::testing::WithParamInterface<WordsCase> {};

TEST_P(LinuxWordsTest, AnswerWithoutOpeningALine) {
    Outcome r = run_molvane(dir, GetParam().args, "");
    EXPECT_EQ(r.status, GetParam().status);
    // An empty out_start matches whatever stdout holds, so the error cases make no claim about
    // stdout.
    EXPECT_EQ(r.out.rfind(GetParam().out_start, 0), 0u) << r.out;
    if (GetParam().err.empty())
        EXPECT_EQ(r.err, "");
    else
        EXPECT_NE(r.err.find(GetParam().err), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("cannot be opened"), std::string::npos) << r.err;
}

// Answers on stdout go with status 0 and refused words with 64. --help is honoured before or after
// other options, but behind "--" it is an ordinary word and is refused like REPORT.TXT.
INSTANTIATE_TEST_SUITE_P(
    Words, LinuxWordsTest,
    ::testing::Values(WordsCase{{"--help"}, 0, "Usage: molvane [--line LINE]", ""},
                      WordsCase{{"-h", "--line", "/absent/line", "/tx"}, 0, "Usage: molvane", ""},
                      WordsCase{{"/rx", "--line=/absent/line", "--help"}, 0, "Usage: molvane", ""},
                      WordsCase{{"--version"}, 0, "molvane 4.40", ""},
                      WordsCase{{"--frobnicate", "/rx"}, 64, "", "molvane: unknown option --frobnicate"},
                      WordsCase{{"-q"}, 64, "", "molvane: unknown option -q"},
                      WordsCase{{"--speed", "fast", "/rx"}, 64, "", "--speed fast: not a bit rate"},
                      WordsCase{{"/rx", "--line"}, 64, "", "option --line needs a value"},
                      WordsCase{{"REPORT.TXT"}, 64, "", "\"REPORT.TXT\" is not an option word"},
                      WordsCase{{"--", "--help"}, 64, "", "\"--help\" is not an option word"}));

// "--" ends the options: a file whose name starts with '-' can be sent.
TEST_F(MolvaneBinaryTest, WordsAfterDoubleDashAreFiles) {
    // No file of this name is made. The complaint about opening it is the proof that -dash.txt was
    // taken as a file and not as an unknown option, which would give 64.
    Outcome r = run_molvane(dir, {"--line", (dir / "absent-line").string(), "/tx", "--", "-dash.txt"}, "");
    EXPECT_NE(r.err.find("molvane: cannot open -dash.txt"), std::string::npos) << r.err;
    EXPECT_EQ(r.status, 66);
}

// --line replaces the port's MOLVANE_COMn; --speed is added to it.
TEST_F(MolvaneBinaryTest, LineAndSpeedNameTheRunsLine) {
    std::string line = (dir / "absent-line").string();
    // COM3 shows that /p=3 still chooses the port, while the path in parentheses comes from
    // --line. run_molvane sets MOLVANE_COM3 to absent-com3, so that name in stderr would mean the
    // variable had won.
    Outcome r = run_molvane(dir, {"--speed", "115200", "--line", line, "/p=3/rx/bios/bbs"}, "");
    EXPECT_NE(r.err.find("COM3 (" + line + ") cannot be opened"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("absent-com3"), std::string::npos) << r.err;
    EXPECT_EQ(r.status, 2);
}

}  // namespace
