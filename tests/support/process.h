// Runs real programs from the tests: environment, working directory, stdin
// text, captured output, and a bounded wait for the exit status.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace mvtest {

struct Options {
    std::vector<std::pair<std::string, std::string>> env;  // added to the test's environment
    std::string cwd;                                       // empty: the test's directory
    std::string stdin_text;                                // given on a pipe, then closed
    bool stdin_null = false;                               // no stdin at all (/dev/null)
    bool keep_stdin = false;                               // keep the pipe open for send_input()
};

class Process {
  public:
    Process(const std::vector<std::string>& argv, const Options& opt = {});
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // Exit status, or -1000 - signal when killed by one; kills the program
    // after `seconds` and returns -1 then.
    int wait(double seconds);
    bool running();
    void signal(int sig);
    // With keep_stdin: more bytes on the program's stdin; close_input() ends it.
    void send_input(const std::string& text);
    void close_input();
    // Everything the program wrote to stdout and stderr so far.
    const std::string& output();
    pid_t pid() const { return pid_; }

  private:
    void drain(int timeout_ms);
    pid_t pid_ = -1;
    int out_fd_ = -1;
    int in_fd_ = -1;
    int status_ = -2;
    std::string output_;
};

// Runs to completion (bounded) and returns {status, output}.
std::pair<int, std::string> run(const std::vector<std::string>& argv, const Options& opt = {}, double seconds = 60);

// A fresh temporary directory, removed with everything in it at destruction.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& data);
bool file_exists(const std::string& path);

}  // namespace mvtest
