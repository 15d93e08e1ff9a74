// The user's program in a pseudo-terminal of its own: started, stopped and
// continued as a whole (its process group and the terminal's foreground
// group), sent signals, and reaped with its exit status.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace session {

class ChildProcess {
  public:
    // forkpty of `command` (the first word found on PATH) with `extra_env`
    // ("NAME=value") added to the environment; the pty gets the terminal's
    // original modes and size when there is one, else 24x80 with sane modes.
    bool start(const std::vector<std::string>& command, const std::vector<std::string>& extra_env, std::string& error);
    int master() const { return master_; }
    pid_t pid() const { return pid_; }
    bool running() const { return pid_ > 0 && !exited_; }

    // The pop-up freezes the child and lets it go on afterwards.
    void stop();
    void resume();
    bool stopped() const { return stopped_; }
    // A signal for the child: its process group and the terminal's
    // foreground group, continued first when it is stopped.
    void signal(int sig);
    void resize(int rows, int columns);

    // Reaps the child when it has ended (no wait); true once it has.
    bool reap();
    // The status to end with: the child's exit status, or 128 + its signal.
    int status() const { return status_; }
    void close_master();

  private:
    void group_signal(int sig, bool foreground_first);

    int master_ = -1;
    pid_t pid_ = -1;
    bool exited_ = false;
    bool stopped_ = false;
    int status_ = 0;
};

// The command the child runs: the words given, else $SHELL, else /bin/sh.
std::vector<std::string> child_command(const std::vector<std::string>& words);

}  // namespace session
